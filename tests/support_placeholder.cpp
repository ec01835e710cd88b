// Keeps the test targets buildable while a directory has no sources yet.
