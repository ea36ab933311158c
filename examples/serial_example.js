// serial_example.js: opens a COM port with the Serial module, sends a line and
// waits for a five-byte answer, for the reference host:
//   wine64 scripthost.exe sandeck.dll serial_example.js [port]   (COM5 unless given)
// The line settings are properties of the params object; open puts the port's
// handle on it. A read gives exactly `count` bytes, or '' when they do not all
// come within its polling budget (about 15 ms a byte, at least half a second).
var PORT = scriptArgs[0] || 'COM5';

function hex(bytes) {
    var out = [];
    for (var i = 0; i < bytes.length; i++) out.push(('0' + bytes.charCodeAt(i).toString(16)).slice(-2));
    return out.join(' ');
}

var serial = new Serial();
var params = {port: PORT, baudRate: 9600, byteSize: 8, bufInSize: 4096, bufOutSize: 4096};
if (!serial.open(params)) {
    print(PORT + ' cannot be opened');
} else {
    print(PORT + ' open, handle ' + params.handle);
    var sent = serial.write({content: 'PING\r\n'});
    print('sent ' + sent + ' bytes');
    var answer = serial.read({count: 5});
    print(answer.length ? 'answer: ' + hex(answer) : 'no answer within the budget');
    serial.set({baudRate: 19200}); // speed changed; bufInSize, bufOutSize and byteSize back to their defaults
    serial.close();
    print(PORT + ' closed');
}
