/* png_images.h: what the image natives share with their tests: the premultiplication
   of decoded pixels that Widget.loadImage applies before making the image content. */
#ifndef PNG_IMAGES_H
#define PNG_IMAGES_H

#include <stdint.h>

/* B, G, R of every pixel whose A is below 255 become (c * A) >> 8; A stays. */
void premultiplyPixels(uint8_t* pixels, int32_t byteCount);

#endif
