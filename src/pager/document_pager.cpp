#include <algorithm>
#include <cstddef>
#include <cstring>
#include "data/embedded.h"
#include "pager/pager.h"
#include "backdrop/backdrop.h"
#include "platform/runtime.h"

const uint8_t* documentCursor;

namespace {
const uint8_t* documentStart = documentText;
size_t documentSize = documentText_size;
// The page limit keeps every read inside the document; the end check only
// guards against a document shorter than the pages it is shown on.
const uint8_t* documentEnd() { return documentStart + documentSize; }
void overLineEnd() { documentCursor += std::min<std::ptrdiff_t>(2, documentEnd() - documentCursor); }
} // namespace

void resetPagerState() {
    textTarget = {};
    documentCursor = nullptr;
}

void useDocument(const uint8_t* text, size_t size) {
    documentStart = text;
    documentSize = size;
}

PString readLine() {
    PString line;
    while (documentCursor < documentEnd() && *documentCursor != 0x0D) line.append(*documentCursor++);
    overLineEnd();  // the CR and the byte after it, whatever it is
    return line;
}

void skipLine() {
    while (documentCursor < documentEnd() && *documentCursor != 0x0D) ++documentCursor;
    overLineEnd();
}

void showPage(uint16_t page) {
    std::memcpy(pc::seg(pc::graphicsSegment), pc::seg(backdropBuffer), 32000);
    documentCursor = documentStart;
    for (uint32_t n = 0; n < uint32_t(page) * linesPerPage; ++n) skipLine();
    for (int16_t r = 0; r <= 10; ++r) drawTextLine(56, int16_t(9 * r), readLine());
    while (rt::keyPressed()) rt::readKey();
}
