// widget_example.js: a window that shows a PNG file with a line of text, with the
// Widget module, for the reference host:
//   wine64 scripthost.exe faunel.dll widget_example.js picture.png
// The picture and its caption are Components drawn in their PAINT events; closing the
// window ends the script.
var file = scriptArgs[0];
if (!file) throw new Error('usage: scripthost.exe faunel.dll widget_example.js <picture.png>');

var content = readFile(file);
var image = Widget.loadImage(content); // premultiplied pixels for Widget.draw
var icon = Widget.loadIcon(content);   // a Frame has a close box only when it has an icon

var SCALE = 4, MARGIN = 20, GAP = 4, TEXT_SIZE = 16, CAPTION_HEIGHT = TEXT_SIZE + 8;
var caption = file.replace(/^.*[\\\/]/, '') + ', ' + image.imageWidth + ' x ' + image.imageHeight;
// A script cannot measure text, so the caption gets a generous three quarters of its
// size a character (bold Arial averages about 0.6): the line fits whatever the picture's
// width, and the picture is centred above it.
var captionWidth = Math.ceil(caption.length * TEXT_SIZE * 0.75);
var pictureWidth = image.imageWidth * SCALE, pictureHeight = image.imageHeight * SCALE;
var contentWidth = Math.max(pictureWidth, captionWidth);
var picture = {
    type: 'Component', x: MARGIN + Math.floor((contentWidth - pictureWidth) / 2), y: MARGIN,
    w: pictureWidth, h: pictureHeight, // the image is stretched to w x h
    imageWidth: image.imageWidth, imageHeight: image.imageHeight, imageContent: image.imageContent
};
var label = {
    type: 'Component', x: MARGIN, y: MARGIN + pictureHeight + GAP, w: contentWidth, h: CAPTION_HEIGHT,
    utext: caption, textPosX: 0, textPosY: 2, textSize: TEXT_SIZE, textStyle: 'BC', textColor: 0x202080
};
var frame = {
    type: 'Frame', utitle: 'Widget example', hIcon: icon.hIcon, x: 100, y: 100,
    w: contentWidth + 2 * MARGIN, h: pictureHeight + GAP + CAPTION_HEIGHT + 2 * MARGIN
};
var running = true;

// Widget.onEvent must be defined before the first Widget.create: a window gets its
// first events while it is being made, and an event that finds no handler counts as
// handled. The Frame's first ERASE would then be lost and its client area stay black.
Widget.onEvent = function (e) {
    if (e.msg === 'PAINT' && (e.hWnd === picture.hWnd || e.hWnd === label.hWnd)) {
        Widget.draw(e.hWnd === picture.hWnd ? picture : label);
        return true;
    }
    if (e.msg === 'CLOSE' && e.hWnd === frame.hWnd) {
        print('closing the window');
        Widget.destroy(frame); // its children go with it
        return true;
    }
    if (e.msg === 'DESTROY' && e.hWnd === frame.hWnd) running = false;
    // Everything else, ERASE above all, goes on to Windows.
    return false;
};

Widget.init();
Widget.create(frame);
Widget.resize(frame);
picture.hParent = label.hParent = frame.hWnd;
Widget.create(picture);
Widget.resize(picture);
Widget.create(label);
Widget.resize(label);
print('showing ' + file);

// One message per call; the loop ends once the Frame is gone.
while (running && Widget.eventLoop() > 0) {}
print('window closed');
