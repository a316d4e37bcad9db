/*
 * Loads the built-in texture image; textureBank must be set first.
 */
#include "data/embedded.h"
#include "render3d/rasterizer.h"

void loadTexture() { loadTextureFrom(textureImage); }
