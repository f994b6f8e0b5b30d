// A yjs document that only receives updates, as a store or a relay does.
//
// A yjs Y.Text that receives remote changes to formatted text normally runs
// a clean-up transaction of its own (deleting redundant format marks under
// the receiving client's id). A store never edits, so the reference for
// `ycrdt` is a document with that clean-up switched off: it holds exactly
// what the updates say. 'afterTransaction' listeners run just before the
// clean-up is considered, so clearing its flag there is enough.

import * as Y from 'yjs'

export function passiveDoc () {
  const doc = new Y.Doc()
  doc.on('afterTransaction', tr => { tr._needFormattingCleanup = false })
  return doc
}

/** A passive document that applied `updates` in order, one transaction each. */
export function docOf (...updates) {
  const doc = passiveDoc()
  for (const u of updates) Y.applyUpdate(doc, u)
  return doc
}
