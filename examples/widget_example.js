// widget_example.js: a window that shows a PNG file with a line of text, with the
// Widget module, for the reference host:
//   wine64 scripthost.exe faunel.dll widget_example.js picture.png
// The picture is a Component drawn in its PAINT event; closing the window ends the
// script.
var file = scriptArgs[0];
if (!file) throw new Error('usage: scripthost.exe faunel.dll widget_example.js <picture.png>');

var content = readFile(file);
var image = Widget.loadImage(content); // premultiplied pixels for Widget.draw
var icon = Widget.loadIcon(content);   // a Frame has a close box only when it has an icon

var SCALE = 4, MARGIN = 20;
var picture = {
    type: 'Component', x: MARGIN, y: MARGIN,
    w: image.imageWidth * SCALE, h: image.imageHeight * SCALE, // the image is stretched to w x h
    imageWidth: image.imageWidth, imageHeight: image.imageHeight, imageContent: image.imageContent,
    utext: file.replace(/^.*[\\\/]/, '') + ', ' + image.imageWidth + ' x ' + image.imageHeight,
    textPosX: 0, textPosY: image.imageHeight * SCALE - 22, textSize: 16, textStyle: 'BC', textColor: 0x202080
};
var frame = {
    type: 'Frame', utitle: 'Widget example', hIcon: icon.hIcon,
    x: 100, y: 100, w: picture.w + 2 * MARGIN, h: picture.h + 2 * MARGIN
};
var running = true;

// Widget.onEvent must be defined before the first Widget.create: a window gets its
// first events while it is being made, and an event that finds no handler counts as
// handled. The Frame's first ERASE would then be lost and its client area stay black.
Widget.onEvent = function (e) {
    if (e.msg === 'PAINT' && e.hWnd === picture.hWnd) {
        Widget.draw(picture);
        return true;
    }
    if (e.msg === 'CLOSE' && e.hWnd === frame.hWnd) {
        print('closing the window');
        Widget.destroy(frame); // its child goes with it
        return true;
    }
    if (e.msg === 'DESTROY' && e.hWnd === frame.hWnd) running = false;
    // Everything else, ERASE above all, goes on to Windows.
    return false;
};

Widget.init();
Widget.create(frame);
Widget.resize(frame);
picture.hParent = frame.hWnd;
Widget.create(picture);
Widget.resize(picture);
print('showing ' + file);

// One message per call; the loop ends once the Frame is gone.
while (running && Widget.eventLoop() > 0) {}
print('window closed');
