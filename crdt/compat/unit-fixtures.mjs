// Prints the small yjs-made fixtures that crdt/*_test.cpp store as bytes, so
// the fast unit suite checks a few behaviours against the real yjs without
// Node. Run once by hand (`node crdt/compat/unit-fixtures.mjs`) and paste the
// output; nothing runs it in the build.

import * as Y from 'yjs'

const hex = bytes => Array.from(bytes, b => b.toString(16).padStart(2, '0')).join('')

function docWithClient (clientID) {
  const doc = new Y.Doc()
  doc.clientID = clientID
  return doc
}

function show (name, bytes) {
  console.log(`${name} (${bytes.length} bytes): ${hex(bytes)}`)
}

// A map key set concurrently by clients 1 and 2: applied in that order,
// client 2's value lands to the right and must delete client 1's.
{
  const a = docWithClient(1)
  a.getMap('m').set('k', 'a')
  const b = docWithClient(2)
  b.getMap('m').set('k', 'b')
  const ua = Y.encodeStateAsUpdate(a)
  const ub = Y.encodeStateAsUpdate(b)
  const both = new Y.Doc()
  Y.applyUpdate(both, ua)
  Y.applyUpdate(both, ub)
  show('map set by client 1', ua)
  show('map set by client 2', ub)
  show('state after both', Y.encodeStateAsUpdate(both))
}

// Two deletes of neighbouring characters, one update each: their delete
// ranges touch, and Y.mergeUpdates joins them into one.
{
  const doc = docWithClient(1)
  const text = doc.getText('t')
  text.insert(0, 'abc')
  const deletes = []
  doc.on('update', u => deletes.push(u))
  text.delete(0, 1)
  text.delete(0, 1)
  show('delete of a', deletes[0])
  show('delete of b', deletes[1])
  show('merged', Y.mergeUpdates(deletes))
}

// Items written from their middle: client 1's "abc" has no origin, client
// 2's "XYZ" (inserted before it) has a right origin only. A peer at
// {1: 1, 2: 1} gets both from their second unit on.
{
  const a = docWithClient(1)
  a.getText('t').insert(0, 'abc')
  const b = docWithClient(2)
  Y.applyUpdate(b, Y.encodeStateAsUpdate(a))
  b.getText('t').insert(0, 'XYZ')
  // lib0 state vector: count, then client and clock (all below 128 here)
  const sv = Uint8Array.from([2, 2, 1, 1, 1])
  show('state', Y.encodeStateAsUpdate(b))
  show('diff for the peer at {1: 1, 2: 1}', Y.encodeStateAsUpdate(b, sv))
}

// Texts read whole: pieces of 15, 16 and 17 bytes, runs split by deletes,
// bold over part of them (format items), an embed, and client 2 typing at
// client 1's place concurrently; then the same with characters of many
// bytes (more bytes than UTF-16 units). Shown with the text as
// Y.Text#toString reads it.
for (const [name, wide] of [['ascii', false], ['wide', true]]) {
  const a = docWithClient(1)
  const ta = a.getText('t')
  ta.insert(0, 'fifteen bytes..sixteen bytes...seventeen bytes..')
  ta.delete(3, 2)
  ta.delete(20, 1)
  ta.format(5, 12, { bold: true })
  ta.insertEmbed(10, { img: 1 })
  const b = docWithClient(2)
  Y.applyUpdate(b, Y.encodeStateAsUpdate(a))
  b.getText('t').insert(8, wide ? '中文字符éé😀😀' : 'sixteen 16 bytes')
  ta.insert(8, 'xyz')
  Y.applyUpdate(a, Y.encodeStateAsUpdate(b))
  ta.insert(0, (wide ? '中' : 'z').repeat(20))
  ta.delete(5, 3)
  show(`texts read whole, ${name}`, Y.encodeStateAsUpdate(a))
  console.log(`their text: ${JSON.stringify(ta.toString())}`)
}
