#pragma once

namespace velodia::seam {
class Messenger;
}

namespace velodia::host {

// Answers every native channel on the host's end of the seam.
void installHostChannels(seam::Messenger* host);

}  // namespace velodia::host
