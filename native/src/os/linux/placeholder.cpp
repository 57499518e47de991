// Keeps the Linux layer's library non-empty while its first services are written.
