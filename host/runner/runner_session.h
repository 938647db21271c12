// One run of pixunpack-run: a package, a decoder instance, a capture file in, image files out.
#pragma once

#include <cstdio>

#include "runner_options.h"

// Loads the package with the stand-in engine, lists its models, instantiates the decoder model
// through its factory, sets the properties of the command line, connects an engine-side
// output that feeds the capture's frames to the input "raw_image" and an engine-side reader to
// the output "ipl_image", starts the component, writes every decoded image (one summary line
// each on out unless quiet), then shuts the component down and prints the totals.
//
// Frames reach the decoder without loss: its input is made a never-skipping reader, so the
// feeding waits while the decoder is busy (up to options.timeoutSeconds per frame); images are
// read the same way. Each element offers exactly its frame's bytes as its buffer size. A
// property setting the component refuses (an exception or an error report) ends the run before
// any frame is fed. Frame i carries the timestamp (i + 1) * 1000 microseconds, which the
// decoder copies to its image, so each image file is named after its capture frame.
//
// The totals count decoded images whose file failed apart from frames without an image.
// Returns the exit status: 0 when the run went through and wrote every image the decoder gave,
// at least one (frames the decoder dropped do not count against it); 1 when something failed
// (package, model, property, capture file, image file, a stalled or dead decoder) or the
// decoder gave no image, each failure said on err; the last line says why no image came where
// the command line or the decoder's reports tell (the first frames skipped, or the decoder
// asking for decoding_implementation=CPU_LEGACY). A run that fails before any frame is fed
// says that one failure and removes the decoder, which never ran. A decoder that will not die
// ends the process at once with status 1, since its package cannot be unloaded under it.
// Reentrant; one session per process at a time (it installs its kernel as the SDK's).
int RunSession(RunnerOptions const& options, FILE* out, FILE* err);
