/*
 * Packs scripts into flat entries and makes them whole again on demand. An entry's `folder`
 * chooses how its `name` is read: as an offset into the shared text of names for a script AddFound
 * put in, or, when `folder` is kWholeScript, as an index into `whole`. The functions that read a
 * path or a whole Script branch on this first. Adding only appends, so indexes and offsets handed
 * out earlier stay right while the vectors grow, and scripts keep the order they were added in.
 */
#include "files/script_table.h"

#include <algorithm>

namespace {

// The first bit above the two identity flags, so it shares their byte; UnpackedIdentity tests only
// its own two bits and ignores it.
const uint8_t kStandardInput = 4;

ScriptEntry EntryOf(const FileIdentity& identity, uint32_t folder, uint64_t name,
                    bool standardInput) {
  ScriptEntry entry;
  entry.volume = identity.volume;
  entry.index = identity.index;
  entry.size = identity.size;
  entry.name = name;
  entry.folder = folder;
  entry.flags = static_cast<uint8_t>(IdentityFlags(identity) |
                                     (standardInput ? kStandardInput : 0));
  return entry;
}

// Only for an entry of a folder. The view ends at the 0 AddFound wrote, and points into `names`,
// so it must not be kept across an add.
PathStringView NameOf(const ScriptTable& table, const ScriptEntry& entry) {
  return PathStringView(&table.names[entry.name]);
}

}  // namespace

uint8_t IdentityFlags(const FileIdentity& identity) {
  return static_cast<uint8_t>((identity.present ? kIdentityPresent : 0) |
                              (identity.isRegular ? kIdentityRegular : 0));
}

FileIdentity UnpackedIdentity(uint64_t volume, uint64_t index, int64_t size,
                              uint8_t flags) {
  // Fields the packed form has no room for keep the values of an unknown identity.
  FileIdentity identity = UnknownIdentity();
  identity.volume = volume;
  identity.index = index;
  identity.size = size;
  identity.present = (flags & kIdentityPresent) != 0;
  identity.isRegular = (flags & kIdentityRegular) != 0;
  return identity;
}

bool IsRegular(const ScriptEntry& entry) {
  return (entry.flags & kIdentityRegular) != 0;
}

namespace {

// Room for `more` beside what `items` holds, doubling as a vector grows
// by itself, so that many small folders do not copy the table each.
template <typename T>
void ReserveMore(std::vector<T>* items, size_t more) {
  // With 10 held and room for 10, 1 more reserves 20, not 11; 50 more reserves 60.
  const size_t needed = items->size() + more;
  if (needed > items->capacity())
    items->reserve(std::max(needed, 2 * items->capacity()));
}

}  // namespace

// Only a hint: the adders append whatever was reserved. AddFound takes one PathChar beyond each
// name's length, for the 0.
void ReserveFound(ScriptTable* table, size_t scripts, size_t nameChars) {
  ReserveMore(&table->entries, scripts);
  ReserveMore(&table->names, nameChars);
}

uint32_t AddFolder(ScriptTable* table, const ScriptFolder& folder) {
  table->folders.push_back(folder);
  return static_cast<uint32_t>(table->folders.size() - 1);
}

void AddFound(ScriptTable* table, uint32_t folder, const PathString& name,
              const FileIdentity& identity) {
  // Taken before the insert, as it is where the name will start: in an empty table "a.txt" starts
  // at 0 and the next name at 6.
  const uint64_t at = table->names.size();
  table->names.insert(table->names.end(), name.begin(), name.end());
  table->names.push_back(0);
  table->entries.push_back(EntryOf(identity, folder, at, false));
}

void AddWhole(ScriptTable* table, Script script) {
  // The entry goes first: `whole.size()` is still the index the script is about to get, and its
  // identity is read before the move.
  table->entries.push_back(
      EntryOf(script.identity, kWholeScript, table->whole.size(), script.standardInput));
  table->whole.push_back(std::move(script));
}

Script ScriptAt(const ScriptTable& table, size_t index) {
  const ScriptEntry& entry = table.entries[index];
  if (entry.folder == kWholeScript)
    return table.whole[entry.name];
  const ScriptFolder& folder = table.folders[entry.folder];
  Script script;
  script.path = PathAt(table, index);
  script.below = BelowAt(table, index);
  script.identity = IdentityAt(table, index);
  script.top = folder.top;
  script.within = folder.within;
  script.name = PathString(NameOf(table, entry));
  // Only AddFound makes entries of a folder, so `walked` needs no flag; `standardInput` likewise
  // stays false.
  script.walked = true;
  script.topKnown = folder.topKnown;
  script.topVolume = folder.topVolume;
  script.topIndex = folder.topIndex;
  return script;
}

FileIdentity IdentityAt(const ScriptTable& table, size_t index) {
  const ScriptEntry& entry = table.entries[index];
  return UnpackedIdentity(entry.volume, entry.index, entry.size, entry.flags);
}

bool IsStandardInputAt(const ScriptTable& table, size_t index) {
  return (table.entries[index].flags & kStandardInput) != 0;
}

PathString PathAt(const ScriptTable& table, size_t index) {
  const ScriptEntry& entry = table.entries[index];
  if (entry.folder == kWholeScript)
    return table.whole[entry.name].path;
  return JoinPath(table.folders[entry.folder].shown, PathString(NameOf(table, entry)));
}

PathString BelowAt(const ScriptTable& table, size_t index) {
  const ScriptEntry& entry = table.entries[index];
  if (entry.folder == kWholeScript)
    return table.whole[entry.name].below;
  const PathString& within = table.folders[entry.folder].within;
  PathString below = within;
  // A script directly in the folder named has an empty `within`, and must come out as "a.txt",
  // without a leading separator.
  if (!below.empty())
    below += kPathSeparator;
  below += NameOf(table, entry);
  return below;
}

// Both parts are views into the table, valid only while it is left unchanged.
BelowParts BelowPartsAt(const ScriptTable& table, size_t index) {
  const ScriptEntry& entry = table.entries[index];
  if (entry.folder != kWholeScript)
    return BelowParts{table.folders[entry.folder].within, NameOf(table, entry)};
  const PathStringView below = table.whole[entry.name].below;
  // Split at the last separator: "sub/b.txt" gives 3, so the folder is "sub" and the name "b.txt".
  const size_t at = below.rfind(kPathSeparator);
  if (at == PathStringView::npos)
    return BelowParts{PathStringView(), below};
  return BelowParts{below.substr(0, at), below.substr(at + 1)};
}

std::vector<Script> ScriptsOf(const ScriptTable& table) {
  std::vector<Script> scripts;
  for (size_t i = 0; i < ScriptCount(table); ++i)
    scripts.push_back(ScriptAt(table, i));
  return scripts;
}
