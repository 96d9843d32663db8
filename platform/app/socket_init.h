// The socket layer's start, which both programs run first thing.
#pragma once

// A peer closing its end must not end the program: SIGPIPE is ignored, so a
// send to a closed connection fails with EPIPE instead. True when the layer
// can be used.
bool AfxSocketInit();
