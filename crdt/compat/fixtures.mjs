// Writes a generated session as files in the layout `ycrdt` is tested on:
//
//   <case>/updates/NNNN.bin   each recorded update, in the order it was made
//   <case>/expected-state.bin Y.encodeStateAsUpdate of a doc that applied them in that order
//   <case>/expected-dump.json the dump of that doc for the roots in roots.txt
//   <case>/roots.txt          one NAME:KIND per line
//   <case>/sv/NN.state.bin    the full state of a peer taken midway (pending structs included)
//   <case>/sv/NN.sv.bin       that peer's state vector
//   <case>/sv/NN.diff.bin     Y.encodeStateAsUpdate(doc of expected-state.bin, that state vector)
//
// Returns the same data in memory, so checks need not read it back.

import fs from 'node:fs'
import path from 'node:path'
import * as Y from 'yjs'
import { renderDoc } from './render.mjs'
import { docOf } from './peer.mjs'

const pad = (n, w) => String(n).padStart(w, '0')

export function writeCase (dir, session) {
  fs.rmSync(dir, { recursive: true, force: true })
  fs.mkdirSync(path.join(dir, 'updates'), { recursive: true })
  fs.mkdirSync(path.join(dir, 'sv'), { recursive: true })
  const updatePaths = session.updates.map((u, i) => {
    const p = path.join(dir, 'updates', `${pad(i, 4)}.bin`)
    fs.writeFileSync(p, u.bytes)
    return p
  })
  const produced = docOf(...session.updates.map(u => u.bytes))
  const expectedState = Y.encodeStateAsUpdate(produced)
  const expectedDump = renderDoc(produced, session.roots)
  const statePath = path.join(dir, 'expected-state.bin')
  fs.writeFileSync(statePath, expectedState)
  fs.writeFileSync(path.join(dir, 'expected-dump.json'), expectedDump + '\n')
  fs.writeFileSync(path.join(dir, 'roots.txt'), session.roots.join('\n') + '\n')

  // Diffs are taken from a doc that applied the one state file, exactly what `ycrdt diff` is given.
  const reloaded = docOf(expectedState)
  const peers = session.peers.map((state, i) => {
    const peer = docOf(state)
    const sv = Y.encodeStateVector(peer)
    const diff = Y.encodeStateAsUpdate(reloaded, sv)
    const base = path.join(dir, 'sv', pad(i, 2))
    fs.writeFileSync(`${base}.state.bin`, state)
    fs.writeFileSync(`${base}.sv.bin`, sv)
    fs.writeFileSync(`${base}.diff.bin`, diff)
    return { state, sv, diff, svPath: `${base}.sv.bin`, statePath: `${base}.state.bin` }
  })
  return { dir, updatePaths, expectedState, expectedDump, statePath, peers }
}
