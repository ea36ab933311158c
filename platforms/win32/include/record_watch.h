/* record_watch.h: the watches a native keeps on what one of its records holds
   (a port handle, a library client) while it calls into the host. Any such call
   can run script, and that script may close or replace what the record holds,
   even with something at the same address or of the same handle value; a
   native that began working on the old one must then not go on with it. */
#ifndef RECORD_WATCH_H
#define RECORD_WATCH_H

typedef struct RecordWatch {
    const void* record;
    int changed; /* what the record holds was set anew since the watch began */
    struct RecordWatch* outer;
} RecordWatch;

/* A module's watches in progress, innermost first: script run below one native
   may call another that watches a record of its own. Natives nest strictly on
   the host's script thread, so the innermost watch always ends first. */
typedef struct WatchList {
    RecordWatch* innermost;
} WatchList;

static inline void beginRecordWatch(WatchList* list, RecordWatch* watch, const void* record)
{
    watch->record = record;
    watch->changed = 0;
    watch->outer = list->innermost;
    list->innermost = watch;
}

static inline void endRecordWatch(WatchList* list, RecordWatch* watch)
{
    list->innermost = watch->outer;
}

/* Called by every write of what a record holds. */
static inline void noteRecordChanged(WatchList* list, const void* record)
{
    for (RecordWatch* watch = list->innermost; watch; watch = watch->outer)
        if (watch->record == record) watch->changed = 1;
}

static inline int recordUnchanged(const RecordWatch* watch) { return !watch->changed; }

#endif
