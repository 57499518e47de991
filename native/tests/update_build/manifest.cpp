// The manifest of the update-check build: the program's own source, with the test signing key that
// the build passes in as QM_UPDATER_PUBKEY.
#ifndef QM_UPDATER_PUBKEY
#error "the update-check build needs its test signing key"
#endif
#include "manifest/manifest.cpp"
