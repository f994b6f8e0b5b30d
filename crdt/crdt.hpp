// The CRDT library: documents in the Yjs update encoding (version 1),
// byte-compatible with the `yjs` npm package 13.6, for the native side
// that stores, merges, compacts, diffs, serves and reads what pages write.
//
// Standalone (no dependency on the rest of Ombrel), no exceptions: every
// fallible call returns Result<T> = std::expected<T, Error>; Error::message
// is a French text that is the same for the same bad bytes.
//
//   Decode     decodeUpdate(bytes) -> Update         (update.hpp)
//              decodeStateVector(bytes) -> StateVector
//   Apply      Doc doc; doc.apply(bytes) -> ApplyReport {stateVectorChanged, deleted}
//              Out-of-order structs and deletes wait inside the Doc and are
//              kept in every encoding; a malformed update changes nothing.
//   Encode     doc.encodeStateAsUpdate()              whole state, one update
//              doc.encodeStateVector()                Y.encodeStateVector
//   Diff       doc.encodeStateAsUpdate(sv) / doc.encodeDiff(svBytes)
//                                                     sync step 2 for a peer at sv
//              mergeUpdates({a, b, ...})              Y.mergeUpdates, no document
//              diffUpdate(update, sv)                 Y.diffUpdate, no document
//   Read       doc.root("default")                    a root type (read.hpp)
//              arrayItems(type)   children of a fragment/element, array items
//              mapEntries(type) / mapGet(type, key)   map entries, XML attributes
//              forEachTextRun(type, f)  Y.Text / XmlText run by run, linear
//                                 in items and runs however many attributes
//              textRuns(type)     the same collected (copies every run's attributes)
//              plainText(type), valueText(value)
//   Debug      dumpJson(doc, roots [, sink])          canonical JSON (dump.hpp),
//                                                     streamed to a sink if given
//   Content    Content::splice(offset)                cuts an item's content in two
//              utf8::cutAt / split / tail             UTF-16 offsets in UTF-8 text
//                                                     (content.hpp; the doc splits
//                                                     items through it alone)
//
// Thread-safety: a Doc belongs to one thread at a time; its const members
// (encoding, reading) may run concurrently with each other but not with
// apply(). The free functions are pure.
//
// Typical use (compacting an object's log):
//   Doc doc;
//   for (auto& row : rows) if (auto r = doc.apply(row); !r) return r.error();
//   store(doc.encodeStateAsUpdate());
#pragma once

#include "crdt/any.hpp"
#include "crdt/content.hpp"
#include "crdt/doc.hpp"
#include "crdt/dump.hpp"
#include "crdt/error.hpp"
#include "crdt/read.hpp"
#include "crdt/update.hpp"
