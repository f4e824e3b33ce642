#pragma once

namespace platform {

// Raises the process's limit of open files to the hard limit, so that many peers at once
// do not run the listener out of descriptors. Failure leaves the limit as it was.
void raiseOpenFileLimit();

} // namespace platform
