// Where the editing traces are: shared/bench-data/editing-traces lies beside
// the repository (CI) or further up (a work tree of it). Null when absent.
import fs from 'node:fs'
import path from 'node:path'

export function traceDir (repo) {
  for (let dir = repo; ; dir = path.dirname(dir)) {
    const p = path.join(path.dirname(dir), 'shared', 'bench-data', 'editing-traces')
    if (fs.existsSync(p)) return p
    if (path.dirname(dir) === dir) return null
  }
}
