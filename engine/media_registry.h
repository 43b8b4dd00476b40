#pragma once

// The media framework keeps a registry of its plugins, which the engine set-up puts in the
// runtime folder (GST_REGISTRY_1_0). A web process that finds none builds it before it can
// play anything: in a fresh runtime folder, the first start of a session, the radio's sound
// came a second or more later than in a warm one. The program builds it itself, in the
// background, once its main window has shown.

namespace orvando {

// Starts building the registry on a thread of its own, at the lowest priority, when it is not
// there yet; returns at once. Later calls do nothing. The thread is left to finish by itself:
// the program never waits for it, not even to end.
void WarmMediaRegistry();

}  // namespace orvando
