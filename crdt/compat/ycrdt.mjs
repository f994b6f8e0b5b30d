// Runs the `ycrdt` command-line tool and describes how two updates differ.
// Each call is a separate process; nothing is cached between calls.

import { spawn } from 'node:child_process'
import * as Y from 'yjs'

export class Ycrdt {
  constructor (exe, { timeoutMs = 30000 } = {}) {
    this.exe = exe
    this.timeoutMs = timeoutMs
  }

  /**
   * Resolves to { status, signal, stdout: Buffer, stderr: string, timedOut }. `limitMemoryKiB`
   * caps the address space of the run (hostile inputs must not make it allocate wildly).
   */
  run (args, { limitMemoryKiB = 0, timeoutMs = this.timeoutMs } = {}) {
    // A .mjs tool is the yjs reference run by node (which reserves far more address space).
    const command = this.exe.endsWith('.mjs') ? [process.execPath, this.exe] : [this.exe]
    const [cmd, argv] = limitMemoryKiB > 0 && command.length === 1
      ? ['prlimit', [`--as=${limitMemoryKiB * 1024}`, '--', ...command, ...args]]
      : [command[0], [...command.slice(1), ...args]]
    return new Promise((resolve, reject) => {
      const child = spawn(cmd, argv, { stdio: ['ignore', 'pipe', 'pipe'] })
      const out = []; const err = []
      let timedOut = false
      const timer = setTimeout(() => { timedOut = true; child.kill('SIGKILL') }, timeoutMs)
      child.stdout.on('data', b => out.push(b))
      child.stderr.on('data', b => err.push(b))
      child.on('error', e => { clearTimeout(timer); reject(e) })
      child.on('close', (status, signal) => {
        clearTimeout(timer)
        resolve({ status, signal, stdout: Buffer.concat(out), stderr: Buffer.concat(err).toString('utf8'), timedOut })
      })
    })
  }

  /** stdout of a run that must succeed; throws with the error text otherwise. */
  async ok (args) {
    const r = await this.run(args)
    if (r.status !== 0) {
      const how = r.timedOut ? 'timed out' : r.signal ? `killed by ${r.signal}` : `exit ${r.status}`
      throw new Error(`ycrdt ${args[0]} failed (${how}): ${r.stderr.trim().slice(0, 500)}`)
    }
    return new Uint8Array(r.stdout.buffer, r.stdout.byteOffset, r.stdout.length)
  }
}

export function sameBytes (a, b) {
  return a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0
}

function describeStruct (s) {
  if (!s) return 'nothing'
  const id = `${s.id.client}:${s.id.clock}+${s.length}`
  if (s.constructor.name !== 'Item') return `${s.constructor.name} ${id}`
  const o = s.origin ? `${s.origin.client}:${s.origin.clock}` : '-'
  const ro = s.rightOrigin ? `${s.rightOrigin.client}:${s.rightOrigin.clock}` : '-'
  const parent = typeof s.parent === 'string' ? s.parent : s.parent ? `${s.parent.client}:${s.parent.clock}` : '-'
  let content = s.content.constructor.name
  if (s.content.str !== undefined) content += ` ${JSON.stringify(s.content.str.slice(0, 40))}`
  return `Item ${id} origin ${o} right ${ro} parent ${parent}${s.parentSub ? `.${s.parentSub}` : ''} ${content}`
}

/** A few lines telling where `got` first differs from `want` (both v1 updates). */
export function explainDifference (got, want) {
  const lines = [`ours ${got.length} bytes, yjs ${want.length} bytes`]
  let at = 0
  while (at < got.length && at < want.length && got[at] === want[at]) at++
  lines.push(`first differing byte at offset ${at}`)
  let g, w
  try { g = Y.decodeUpdate(got) } catch (e) { lines.push(`yjs cannot decode ours: ${e.message}`); return lines.join('\n') }
  w = Y.decodeUpdate(want)
  const n = Math.max(g.structs.length, w.structs.length)
  for (let i = 0; i < n; i++) {
    const a = describeStruct(g.structs[i]); const b = describeStruct(w.structs[i])
    if (a !== b) {
      lines.push(`struct #${i} (of ours ${g.structs.length} / yjs ${w.structs.length}):`, `  ours: ${a}`, `  yjs:  ${b}`)
      return lines.join('\n')
    }
  }
  const ds = d => JSON.stringify([...d.clients.entries()].map(([c, r]) => [c, r.map(x => [x.clock, x.len])]))
  lines.push(`structs agree; delete sets: ours ${ds(g.ds)} yjs ${ds(w.ds)}`)
  return lines.join('\n')
}
