/* message_text.cpp: the script text that hands one received message to
   MQTT.onMessage, and the escaping that keeps each text inside its literal. */
#include <stdio.h>
#include <string.h>

#include "mqtt_private.h"

static const char MESSAGE_FORMAT[] =
    "MQTT.onMessage({type: %ld, id: \"%s\", mid: %ld, topic: \"%s\", payload: \"%s\"})";
static const long MESSAGE_TYPE = 2;
/* Room beyond the texts for the format's fixed characters, the type, the
   decimal mid and the terminating NUL. */
static const size_t MESSAGE_ROOM = 256;

char* copyText(const char* text)
{
    size_t n = strlen(text);
    char* copy = (char*)allocModuleMemory(n + 1);
    if (copy) memcpy(copy, text, n + 1);
    return copy;
}

static char escapeLetter(unsigned char c)
{
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
    }
}

/* Every other byte, control bytes and 0x80..0xFF included, stays as it is. */
char* escapeForScript(const char* text)
{
    size_t length = 0, escapes = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++, length++)
        if (escapeLetter(*p)) escapes++;
    char* copy = (char*)allocModuleMemory(length + escapes + 1);
    if (!copy) return 0;
    char* out = copy;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        char letter = escapeLetter(*p);
        if (letter) {
            *out++ = '\\';
            *out++ = letter;
        } else {
            *out++ = (char)*p;
        }
    }
    *out = 0;
    return copy;
}

/* The buffer holds the id beside both escaped texts, so that a long client id
   cannot push a message out of it. Null when memory is short or, should the
   room ever be too small, when the whole text does not fit: a text is never
   run in part. */
static char* formatMessageText(const char* clientId, int mid, const char* escapedTopic,
                               const char* escapedPayload)
{
    size_t size = strlen(escapedTopic) + strlen(escapedPayload) + strlen(clientId) + MESSAGE_ROOM;
    char* text = (char*)allocModuleMemory(size + 1);
    if (!text) return 0;
    int k = snprintf(text, size, MESSAGE_FORMAT, MESSAGE_TYPE, clientId, (long)mid, escapedTopic,
                     escapedPayload);
    if (k < 1 || (size_t)k >= size) {
        freeModuleMemory(text);
        return 0;
    }
    return text;
}

static bool needsEscape(const char* text)
{
    for (const unsigned char* p = (const unsigned char*)text; *p; p++)
        if (escapeLetter(*p)) return true;
    return false;
}

/* The id stands in a literal too: one with a quote or a backslash would end it
   early or change it. Ids without those (nearly all) cost no copy. */
char* buildMessageText(const char* clientId, int mid, const char* topic, const char* payload)
{
    const char* id = clientId ? clientId : "";
    bool escapeId = needsEscape(id);
    char* escapedId = escapeId ? escapeForScript(id) : 0;
    char* escapedPayload = escapeForScript(payload);
    char* escapedTopic = escapeForScript(topic);
    char* text = 0;
    if (escapedPayload && escapedTopic && (escapedId || !escapeId))
        text = formatMessageText(escapedId ? escapedId : id, mid, escapedTopic, escapedPayload);
    freeModuleMemory(escapedId);
    freeModuleMemory(escapedPayload);
    freeModuleMemory(escapedTopic);
    return text;
}
