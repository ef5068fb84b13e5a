// qdw embedded: the objects of the embedding server's class inside compound files.
#pragma once

extern const char* const kEmbeddedHelp;

// argv[1] is "embedded"; returns the exit status.
int EmbeddedCommand(int argc, char** argv);
