/* png_images.h: what the image natives share with drawing and the tests: the
   premultiplication of decoded pixels and the bitmap header of their layout. */
#ifndef PNG_IMAGES_H
#define PNG_IMAGES_H

#include <windows.h>

#include <stdint.h>

/* B, G, R of every pixel whose A is below 255 become (c * A) >> 8; A stays. */
void premultiplyPixels(uint8_t* pixels, int32_t byteCount);

/* The header of a 32-bit top-down DIB section in the B, G, R, A layout of the
   decoded pixels and of the image content string. */
void describeImageBitmap(BITMAPV5HEADER* header, int32_t width, int32_t height);

#endif
