// SPDX-License-Identifier: MIT
#pragma once

// The update-check library's C interface, for loading by name at run time.

#if defined(_WIN32)
#if defined(BRXUPDT_BUILDING)
#define BRXUPDT_EXPORT __declspec(dllexport)
#else
#define BRXUPDT_EXPORT __declspec(dllimport)
#endif
#else
#define BRXUPDT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Tells the user whether a newer version of `product` than `version` exists, in a message
// box owned by `form` (a QWidget *, may be null). Both texts are UTF-8. The answer comes
// from the update feed (see updatefeed.h); every failure is told in the same box, as plain
// text. Returns at once: the feed is read through the event loop, a progress box with
// Cancel appears when the answer takes longer than 300 ms, and the window stays usable.
// A call while a check is running only raises that check's progress box.
BRXUPDT_EXPORT void brxVersionCheck(const char *product, const char *version, void *form);

// Test hook: hands every message (title and text, UTF-8) to `sink` with `context` instead
// of showing a box. A null `sink` restores the boxes.
BRXUPDT_EXPORT void brxSetMessageSink(
    void (*sink)(const char *title, const char *text, void *context), void *context);

#ifdef __cplusplus
}
#endif
