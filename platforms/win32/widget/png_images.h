/* png_images.h: what the image natives share with drawing: the bitmap header of
   the decoded pixels' layout, which is also the layout of the image content. */
#ifndef PNG_IMAGES_H
#define PNG_IMAGES_H

#include <windows.h>

#include <stdint.h>

/* The header of a 32-bit top-down DIB section in the B, G, R, A layout of the
   decoded pixels and of the image content string. */
void describeImageBitmap(BITMAPV5HEADER* header, int32_t width, int32_t height);

#endif
