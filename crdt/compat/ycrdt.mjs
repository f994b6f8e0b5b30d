// Runs the `ycrdt` command-line tool and describes how two updates differ.
//
// Each run is a new ycrdt process, started by a small shell ("launcher")
// that lives as long as the suite: forking this Node process, with all its
// documents in memory, costs several times more than forking a shell. A
// launcher runs one command at a time; the pool grows to as many as are used
// at once. Runs time out by killing the launcher's process group.

import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { spawn } from 'node:child_process'
import { constants } from 'node:os'
import * as Y from 'yjs'

// Reads "LIMIT_KIB 'arg' 'arg'..." lines; writes the exit status ($? is 128+N after signal N).
const LAUNCHER = `
dir=$1
while IFS= read -r line; do
  limit=\${line%% *}
  eval "set -- \${line#* }"
  if [ "$limit" -gt 0 ]; then (ulimit -v "$limit"; exec "$@") >"$dir/out" 2>"$dir/err"
  else "$@" >"$dir/out" 2>"$dir/err"; fi
  echo "$?"
done
`

const quote = a => {
  if (/[\n\0]/.test(a)) throw new Error(`argument with a line break: ${JSON.stringify(a)}`)
  return `'${a.replace(/'/g, "'\\''")}'`
}

const signalName = n => Object.keys(constants.signals).find(k => constants.signals[k] === n) ?? `signal ${n}`

class Launcher {
  constructor () {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ycrdt-run-'))
    this.child = spawn('bash', ['-c', LAUNCHER, 'launcher', this.dir], { stdio: ['pipe', 'pipe', 'ignore'], detached: true })
    this.child.stdout.setEncoding('utf8')
    this.pending = ''
    this.waiting = null
    this.dead = false
    this.child.stdout.on('data', chunk => {
      this.pending += chunk
      const nl = this.pending.indexOf('\n')
      if (nl >= 0 && this.waiting) {
        const line = this.pending.slice(0, nl)
        this.pending = this.pending.slice(nl + 1)
        const w = this.waiting
        this.waiting = null
        w(Number(line))
      }
    })
    this.child.on('exit', () => {
      this.dead = true
      if (this.waiting) { const w = this.waiting; this.waiting = null; w(null) }
    })
  }

  /** { status, signal, stdout, stderr, timedOut } of one run of argv. */
  run (argv, limitKiB, timeoutMs) {
    return new Promise(resolve => {
      let timedOut = false
      const timer = setTimeout(() => {
        timedOut = true
        try { process.kill(-this.child.pid, 'SIGKILL') } catch {}
      }, timeoutMs)
      this.waiting = code => {
        clearTimeout(timer)
        if (code === null || timedOut) {
          this.dead = true
          resolve({ status: null, signal: timedOut ? 'SIGKILL' : null, stdout: Buffer.alloc(0), stderr: 'launcher died', timedOut })
          return
        }
        resolve({
          status: code > 128 ? null : code,
          signal: code > 128 ? signalName(code - 128) : null,
          stdout: fs.readFileSync(path.join(this.dir, 'out')),
          stderr: fs.readFileSync(path.join(this.dir, 'err'), 'utf8'),
          timedOut: false
        })
      }
      this.child.stdin.write(`${limitKiB} ${argv.map(quote).join(' ')}\n`)
    })
  }

  close () {
    this.child.stdin.end()
    fs.rmSync(this.dir, { recursive: true, force: true })
  }
}

export class Ycrdt {
  constructor (exe, { timeoutMs = 30000 } = {}) {
    this.exe = exe
    this.timeoutMs = timeoutMs
    this.runs = 0
    this.idle = []
    this.all = []
  }

  /**
   * Resolves to { status, signal, stdout: Buffer, stderr: string, timedOut }. `limitMemoryKiB`
   * caps the address space of the run (hostile inputs must not make it allocate wildly).
   */
  async run (args, { limitMemoryKiB = 0, timeoutMs = this.timeoutMs } = {}) {
    // A .mjs tool is the yjs reference run by node (which reserves far more address space).
    const command = this.exe.endsWith('.mjs') ? [process.execPath, this.exe] : [this.exe]
    const limit = command.length === 1 ? limitMemoryKiB : 0
    this.runs++
    let launcher = this.idle.pop()
    if (!launcher) {
      launcher = new Launcher()
      this.all.push(launcher)
    }
    const r = await launcher.run([...command, ...args], limit, timeoutMs)
    if (!launcher.dead) this.idle.push(launcher)
    return r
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

  /** Ends the launchers. */
  close () {
    for (const l of this.all) l.close()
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
