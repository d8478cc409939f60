// The one source of the test binaries' shared precompiled header: the header is what this target is for.
