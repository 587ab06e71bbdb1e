/*
 * Builds the reader screen by handing its root to BuildReaderParts.
 */
#include "reader_screen.h"

#include "screens/reader_parts.h"

namespace fw {

void BuildReaderScreen(Element& root) { BuildReaderParts(root); }

}  // namespace fw
