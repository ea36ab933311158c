// mqtt_example.js: echoes messages through a broker with the MQTT module.
//   wine64 scripthost.exe pirrow.dll mqtt_example.js [host [port]]
// Connects to a broker (localhost and port 1883 unless given), subscribes to
// example/#, publishes a greeting and prints what comes back for about two seconds.
var HOST = scriptArgs[0] || 'localhost';
var PORT = scriptArgs[1] ? parseInt(scriptArgs[1], 10) : 1883;
var client = new MQTT();
var seen = 0;

MQTT.onMessage = function (message) {
    seen++;
    print('[' + message.id + '] ' + message.topic + ' (mid ' + message.mid + '): ' + message.payload);
    if (message.topic === 'example/ping')
        client.publish({topic: 'example/pong', payload: 'pong for ' + message.payload});
};

try {
    client.open({id: 'example-client', host: HOST, port: PORT, keepAlive: 30});
} catch (e) {
    print('cannot connect: ' + e.message);
    throw e;
}
print('connected to ' + client.host + ':' + client.port + ' as "' + client.id + '"');
client.subscribe({topic: 'example/#', qos: 1});
client.publish({topic: 'example/ping', payload: 'hello "world"\n', qos: 1});

for (var i = 0; i < 40; i++) {
    var rc = client.loop({timeout: 50});
    if (rc !== 0) {
        print('loop: ' + client.getErrorMsg(rc));
        break;
    }
}
client.close();
print(seen + ' message(s) received');
