// The scripts of a suite as a plan keeps them, a million in little memory:
// each folder once, and for each script of a folder its identity, its
// folder and its name in one text of names.  A script is made whole
// (ScriptAt) when its turn comes.

#ifndef QUELT_FILES_SCRIPT_TABLE_H_
#define QUELT_FILES_SCRIPT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"

// A script is opened where the plan found it, never by its path again:
// `top` is opened as the user typed it (links in it followed), then each
// component of `within` below it without following a link, then `name`
// without following a link.  A script that was a symbolic link when the
// run was planned is resolved then, once: `top` is the folder of the file
// it points to.  So a folder or a file swapped for a link during the run
// sends no read and no write elsewhere, and a tree deeper than PATH_MAX is
// read whole.  A file named on the command line has its folder as typed
// in `top` ("." when it has none).  On Windows scripts are opened by path,
// and `top` is in the verbatim form (VerbatimPath): the folder named, or
// the folder of the file named, resolved as Windows resolves what is typed;
// `within` and `name` are the names the walk listed, taken as they are.
struct Script {
  PathString path;   // as messages show it: `top`, `within` and `name`
  // Where it goes below an output folder: the name of a file named on the
  // command line, or its path below the folder that was named.
  PathString below;
  FileIdentity identity;
  PathString top;
  PathString within;  // components joined by kPathSeparator; may be empty
  PathString name;
  bool walked;  // found by a walk, not named: it must be a regular file
  bool standardInput = false;  // a PATH of "-": read from standard input
  // `top` as the plan found it (Linux): a folder swapped for another since,
  // or for a link, is not the script's folder any more.
  bool topKnown = false;
  uint64_t topVolume = 0;
  uint64_t topIndex = 0;
};

// A folder that a walk took scripts from, as a Script has it: each of its
// scripts is `shown` joined with its name, below the folder named at
// `within` joined with its name, and opened from `top` and `within`.
struct ScriptFolder {
  PathString shown;
  PathString top;
  PathString within;
  bool topKnown = false;
  uint64_t topVolume = 0;
  uint64_t topIndex = 0;
};

// One script: of a folder, by the name it was found by; or, with `folder`
// kWholeScript, kept whole (a file named, standard input, a file through a
// link), `name` the index of it.  Of its identity what a run asks: which
// file, its size, whether it is a regular one.
struct ScriptEntry {
  uint64_t volume;
  uint64_t index;
  int64_t size;
  uint64_t name;  // where its name starts in ScriptTable::names
  uint32_t folder;
  uint8_t flags;
};

const uint32_t kWholeScript = UINT32_MAX;

// An identity as ScriptEntry and the walk's entries keep it, in a few
// bytes: its numbers and size, and flags whose bits above these two are
// the keeper's own.
const uint8_t kIdentityPresent = 1;
const uint8_t kIdentityRegular = 2;
uint8_t IdentityFlags(const FileIdentity& identity);
FileIdentity UnpackedIdentity(uint64_t volume, uint64_t index, int64_t size,
                              uint8_t flags);

struct ScriptTable {
  std::vector<ScriptFolder> folders;
  std::vector<ScriptEntry> entries;
  std::vector<PathChar> names;  // each followed by a 0
  std::vector<Script> whole;
};

inline size_t ScriptCount(const ScriptTable& table) {
  return table.entries.size();
}

// Whether the script is a regular file; its `size` is then known.
bool IsRegular(const ScriptEntry& entry);

// Makes room for `scripts` more scripts of folders, of `nameChars` in all:
// a folder of a million is then taken without the table's copies as it
// grows, which cost half as much again as the table.
void ReserveFound(ScriptTable* table, size_t scripts, size_t nameChars);
// Adds a folder, answering its index for AddFound.
uint32_t AddFolder(ScriptTable* table, const ScriptFolder& folder);
// Adds the walked script `name` of `folder`, which `identity` says.
void AddFound(ScriptTable* table, uint32_t folder, const PathString& name,
              const FileIdentity& identity);
void AddWhole(ScriptTable* table, Script script);

// Script `index` whole, as the walk found it.
Script ScriptAt(const ScriptTable& table, size_t index);
// Its identity: which file (volume, index, present), its size and whether
// it is a regular file; nothing else of it is known.
FileIdentity IdentityAt(const ScriptTable& table, size_t index);
bool IsStandardInputAt(const ScriptTable& table, size_t index);
// Its path as messages show it, and its path below the folder named.
PathString PathAt(const ScriptTable& table, size_t index);
PathString BelowAt(const ScriptTable& table, size_t index);

// Its path below the folder named as a folder and a name: the folder as
// `within` has it (empty for none), the name with no separator.
struct BelowParts {
  PathStringView folder;
  PathStringView name;
};
BelowParts BelowPartsAt(const ScriptTable& table, size_t index);

// The scripts whole, in order.
std::vector<Script> ScriptsOf(const ScriptTable& table);

#endif  // QUELT_FILES_SCRIPT_TABLE_H_
