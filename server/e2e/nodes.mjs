// The nodes and the router of the README's "Several nodes" section, as
// scripts/check-readme-nodes prepared them in SCRATCH: each node started with
// the section's command (nodes 1 to 3 in the router's file, node 4 the one
// to add), nginx on its own prefix, and the HTTP routes a run needs. Shared by the check's run and by bench/server/several_nodes.mjs.
//
// Environment: SCRATCH, NGINX_PROGRAM, ROUTER_PORT, NODE_PORTS.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { createWriteStream, existsSync, readFileSync } from 'node:fs'
import { createInterface } from 'node:readline'
import { setTimeout as pause } from 'node:timers/promises'

const env = process.env
export const scratch = env.SCRATCH
export const router = `127.0.0.1:${env.ROUTER_PORT}`
export const nodePorts = env.NODE_PORTS.split(' ').map(Number)
export const createSecret = readFileSync(`${scratch}/secrets/create-secret`, 'utf8').trim()
const children = new Set()

export function started (name, command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options })
  const written = [['stdout', 'out'], ['stderr', 'err']].map(([stream, ending]) => {
    const file = createWriteStream(`${scratch}/${name}.${ending}`, { flags: 'a' })
    child[stream].pipe(file)
    return new Promise((resolve) => file.once('finish', resolve))
  })
  children.add(child)
  child.once('exit', () => children.delete(child))
  // Its exit code once what it wrote is all in its files: the exit is
  // heard before the last of its output is written out.
  const exit = new Promise((resolve) => child.once('exit', resolve))
  child.exited = Promise.all([exit, ...written]).then(([code]) => code)
  return child
}

// nginx's master ends its workers on SIGTERM; killed, it would leave them.
export function stopAll () {
  for (const child of children) child.kill(child.gentle ? 'SIGTERM' : 'SIGKILL')
}

// Runs `main`, then ends every process it started, also when the run is
// stopped from outside (the check's time limit sends SIGTERM).
export async function run (main) {
  process.once('SIGTERM', () => {
    stopAll()
    console.error('arrêté avant la fin')
    process.exit(2)
  })
  try {
    await main()
  } catch (error) {
    console.error(error)
    process.exitCode = 1
  } finally {
    stopAll()
  }
  process.exit(process.exitCode ?? 0)
}

export async function until (what, check, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > end) throw new Error(`attente dépassée : ${what}`)
    await pause(50)
  }
}

// The nodes, started with the README's command (node n of 1 to 3).
export const nodes = []
export async function startNode (n) {
  const command = readFileSync(`${scratch}/node${n}.sh`, 'utf8')
  const child = started(`node${n}`, 'bash', ['-c', `exec ${command}`])
  let listening = false
  createInterface({ input: child.stdout }).on('line', (line) => { if (line.includes('en écoute sur')) listening = true })
  await until(`nœud ${n} en écoute`, () => listening || child.exitCode !== null)
  assert.equal(child.exitCode, null, `le nœud ${n} s'est arrêté`)
  nodes[n - 1] = child
}

export let routerProcess = null
export async function startRouter () {
  const nginx = started('nginx', env.NGINX_PROGRAM, ['-p', `${scratch}/nginx`, '-c', `${scratch}/nginx/nginx.conf`,
    '-e', `${scratch}/nginx/error.log`, '-g', 'daemon off;'])
  nginx.gentle = true
  routerProcess = nginx
  await until('nginx en écoute', async () => (await fetch(`http://${router}/`).catch(() => null))?.status === 404)
  assert.equal(nginx.exitCode, null)
}

export const nodeDir = (n) => `${scratch}/node${n}`
export const holders = (ws) => nodePorts.map((_, i) => i + 1).filter((n) => existsSync(`${nodeDir(n)}/${ws}.db`))

// A read is asked again once when its kept-alive connection was closed
// under it (the router's workers are replaced when it reloads its file).
export async function request (url, options = {}) {
  const read = (options.method ?? 'GET') === 'GET'
  const r = await fetch(url, options).catch((error) => {
    if (read) return fetch(url, options)
    throw error
  })
  return { status: r.status, text: await r.text() }
}
export const snapshotWithoutToken = (address, ws) => request(`http://${address}/workspace/${ws}/snapshot?pv=12`)

// The node the router sent a workspace's requests to, from its log line
// (written once the answer has gone, so it may come a little after it).
export async function upstreamOf (ws) {
  const log = `${scratch}/nginx/access.log`
  const before = existsSync(log) ? readFileSync(log).length : 0
  await snapshotWithoutToken(router, ws)
  for (let tries = 0; tries < 100; tries++) {
    const lines = readFileSync(log).subarray(before).toString('utf8').split('\n')
    const line = lines.reverse().find((l) => l.includes(`/workspace/${ws}/snapshot`))
    if (line) return line.split(' ')[3]
    await pause(20)
  }
  return null
}

export function createByHttp (ws, ownerToken, address = router) {
  return request(`http://${address}/workspace/${ws}/create`, {
    method: 'POST',
    headers: { 'x-ombrel-create-secret': createSecret, 'content-type': 'application/json' },
    body: JSON.stringify({
      owner: { id: 'p-olga', username: 'olga', display_name: 'Olga', email: 'olga@example.org', color: '#3366ff' },
      token: ownerToken
    })
  })
}

// A guest's token: an invitation of the owner, redeemed.
export async function joinByHttp (ws, ownerToken, name) {
  const invited = await request(`http://${router}/workspace/${ws}/invitations?pv=12`, {
    method: 'POST',
    headers: { authorization: `Bearer ${ownerToken}`, 'content-type': 'application/json' },
    body: JSON.stringify({ label: name, role: 'editor', lifetime_seconds: 3600, max_uses: 1 })
  })
  assert.equal(invited.status, 201, invited.text)
  const joined = await request(`http://${router}/workspace/${ws}/join?pv=12`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ secret: JSON.parse(invited.text).secret, profile_id: `p-${name}`, display_name: name })
  })
  assert.equal(joined.status, 200, joined.text)
  return JSON.parse(joined.text).token
}
