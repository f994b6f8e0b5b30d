// The README's router under an office's ordinary traffic, as
// scripts/check-readme-nodes prepared it (OMBREL_NODES_RUN=server/e2e/office.mjs):
// 10, 30 then 60 members behind one address, each pulling once a second and
// sending its presence every 15 s as the page does, for 20 s each, get no
// 503 from the router; then 100 refused tokens from that address, spread
// over the three nodes, are bounded as the README says: 30 per node and per
// minute, the rest 429.
//
// Environment: that of nodes.mjs; OMBREL_OFFICE_SECONDS (20) for each size.
import assert from 'node:assert/strict'
import { randomBytes, randomUUID } from 'node:crypto'
import { setTimeout as pause } from 'node:timers/promises'
import { createByHttp, holders, request, router, run, startNode, startRouter } from './nodes.mjs'

const seconds = Number(process.env.OMBREL_OFFICE_SECONDS ?? 20)

// `members` pages for `ms`, each on one workspace of `owned` with its
// owner's token; how many answers of each status they got ("000": none).
async function office (members, owned, ms) {
  const seen = {}
  const end = Date.now() + ms
  const page = async (i) => {
    const [ws, token] = owned[i % owned.length]
    const headers = { authorization: `Bearer ${token}` }
    for (let tick = 0; Date.now() < end; tick++) {
      const next = pause(1000)
      const asked = [fetch(`http://${router}/workspace/${ws}/snapshot?pv=12&uid=p-olga`, { headers })]
      if (tick % 15 === 0) {
        asked.push(fetch(`http://${router}/workspace/${ws}/presence?pv=12&profile=p-olga&name=Olga`, { method: 'POST', headers }))
      }
      for (const answer of await Promise.all(asked.map((a) => a.catch(() => null)))) {
        const key = answer === null ? '000' : String(answer.status)
        if (answer !== null) await answer.arrayBuffer().catch(() => null)
        seen[key] = (seen[key] ?? 0) + 1
      }
      await next
    }
  }
  await Promise.all(Array.from({ length: members }, (_, i) => page(i)))
  return seen
}

async function main () {
  for (const n of [1, 2, 3]) await startNode(n)
  await startRouter()
  // Workspaces on every node, made through the router.
  const byNode = new Map([[1, []], [2, []], [3, []]])
  while ([...byNode.values()].some((list) => list.length < 2)) {
    const ws = randomUUID()
    const token = randomBytes(24).toString('hex')
    const made = await createByHttp(ws, token)
    assert.equal(made.status, 201, `création : ${made.status} ${made.text}`)
    byNode.get(holders(ws)[0]).push([ws, token])
  }
  const owned = [...byNode.values()].flat()

  const sizes = []
  for (const members of [10, 30, 60]) {
    const seen = await office(members, owned, seconds * 1000)
    const answered = (seen['200'] ?? 0) + (seen['204'] ?? 0)
    assert.deepEqual(Object.keys(seen).filter((k) => k !== '200' && k !== '204'), [],
      `${members} membres derrière une adresse : ${JSON.stringify(seen)}`)
    assert.ok(answered >= members * (seconds - 2), `${members} membres : ${answered} réponses`)
    sizes.push(`${members} membres : ${answered} requêtes sans refus`)
  }

  // Refused tokens, one node after the other.
  const refused = {}
  for (let i = 0; i < 100; i++) {
    const [ws] = byNode.get((i % 3) + 1)[0]
    const r = await request(`http://${router}/workspace/${ws}/snapshot?pv=12`, { headers: { authorization: 'Bearer faux' } })
    refused[r.status] = (refused[r.status] ?? 0) + 1
  }
  assert.deepEqual(refused, { 401: 90, 429: 10 }, `100 jetons refusés sur trois nœuds : ${JSON.stringify(refused)}`)
  console.log(`bureau derrière une adresse, ${seconds} s par taille : ${sizes.join(' ; ')} ; ` +
    `100 jetons refusés : ${refused[401]} × 401 (30 par nœud), ${refused[429]} × 429`)
}

await run(main)
