// How the window's WebKit is set up to stay small and closed: no JavaScript compiler (the
// skin needs none, and the notice's remote pages get less to attack), frames handed over in
// shared memory instead of GPU buffers, and every process letting go of the GL code it only
// needed to start.
#pragma once

namespace frontend {

// Before GTK starts: the environment WebKit and the processes it starts read. A variable the
// user has set is left as it is; the programs the updater starts never see these.
void PrepareWebKitEnvironment();

// Before the first web view: the web processes load the program's extension from the
// "web-process" folder beside it.
void LoadWebProcessExtension();

// Once the window shows: this process lets go of its GL code after its first frames.
void ReleaseGlCodeAfterFirstFrames();

} // namespace frontend
