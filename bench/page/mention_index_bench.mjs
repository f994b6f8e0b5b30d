#!/usr/bin/env node
// mention_index_bench: the mention autocomplete's index of names while a page
// is typed in, at 100,000 names, no mention being typed. The keys come 30 ms
// apart, each asking for the index ahead as the editor does
// (`prepareMentionIndex`, its slices in later tasks); every third key the
// workspace hands a new list of the same names, one object's change time
// moved, as the open page's edit stamps do. Printed: the time spent making
// the index per key (median of the rounds), the names it read against the
// list's length (one build reads each name once), and, beside them, one
// whole build of the same names in the same run, its floor; and one whole
// build over names quick access has split already (its title index read
// them, as when the palette was used before a page is typed in), beside that
// floor. First, the candidates themselves as the editor's first focus makes
// them from the store's 100,000 objects (`mentionCandidates`, one task),
// beside the same list made with a getter of each object's own for its
// change time, as they were made before, the two in turn round after round.
// Loads the page's own modules through vite (web/ must have its npm
// dependencies).
//
//   node bench/page/mention_index_bench.mjs [--names 100000] [--keys 31] [--every 3] [--rounds 5]

import { arg, median, pageModules } from './common.mjs'

const count = arg('--names', 100000)
const keys = arg('--keys', 31)
const every = arg('--every', 3)
const rounds = arg('--rounds', 5)
const KEY_MS = 30

const words = ['Réunion', 'plan', 'budget', 'équipe', 'note', 'journal', 'projet', 'charge', 'café', 'route']
// A new list of new records each round, so that no round finds another's index.
const listOf = (round, stamp) => {
  let reads = 0
  const list = Array.from({ length: count }, (_, i) => {
    const name = `${words[i % 10]} ${words[(i * 7) % 10]} ${round}-${i}`
    return {
      kind: 'object', id: `o${i}`, objectTypeId: 'page', updatedAt: i === 0 ? stamp : 1,
      get name() { reads += 1; return name }
    }
  })
  return { list, reads: () => reads }
}

const server = await pageModules()
try {
  const ranking = await server.ssrLoadModule('/src/lib/editor/extensions/mention-ranking.ts')
  const results = await server.ssrLoadModule('/src/lib/screens/quick-access/results.ts')
  const timed = (work) => {
    const start = performance.now()
    work()
    return performance.now() - start
  }
  // The store's summaries, a new list each time (the candidates are kept by list).
  const summaries = (round) => Array.from({ length: count }, (_, i) => ({ id: `o${i}`, name: `${words[i % 10]} ${words[(i * 7) % 10]} ${round}-${i}`, objectTypeId: 'page' }))
  const updatedAtOf = () => 1
  const withOwnGetters = (objects) => {
    const found = []
    for (const object of objects) {
      if (object.name.trim() === '') continue
      const { id } = object
      found.push({ kind: 'object', id, name: object.name, objectTypeId: object.objectTypeId, get updatedAt() { return updatedAtOf(id) ?? 0 } })
    }
    return found
  }
  const candidatesMs = { ours: [], getters: [] }
  for (let r = 0; r < Math.max(rounds, 7); r++) {
    // In turn, each first every other round: the collection of the one before falls on both alike.
    const kinds = r % 2 === 0 ? ['ours', 'getters'] : ['getters', 'ours']
    for (const kind of kinds) {
      const objects = summaries(`c${kind}${r}`)
      candidatesMs[kind].push(timed(() => (kind === 'ours' ? ranking.mentionCandidates({ objects, types: [], updatedAtOf }) : withOwnGetters(objects))))
    }
  }
  const [ours, getters] = [median(candidatesMs.ours), median(candidatesMs.getters)]
  console.log(
    `candidats des mentions à la première prise de focus, ${count} objets (médianes de ${candidatesMs.ours.length}) : ${ours.toFixed(1)} ms, ` +
      `un accesseur propre à chaque objet ${getters.toFixed(1)} ms, soit ${(ours / getters).toFixed(2)}× (plus long ${Math.max(...candidatesMs.ours).toFixed(1)} ms contre ${Math.max(...candidatesMs.getters).toFixed(1)} ms)`
  )
  const wholeMs = []
  const afterQuickAccessMs = []
  const perKeyMs = []
  const readShare = []
  for (let r = 0; r < rounds; r++) {
    // The floor: one list, made at once.
    wholeMs.push(timed(() => ranking.rankMentionCandidates('x', listOf(`w${r}`, 0).list)))
    // Names quick access's title index has read (its words of each object's name), then the mention index over them.
    const seen = listOf(`q${r}`, 0).list
    for (const candidate of seen) results.objectNameWords(candidate)
    afterQuickAccessMs.push(timed(() => ranking.rankMentionCandidates('x', seen)))
    // Names read are counted over all the lists of the round: same names, one reading per list that builds anew.
    const lists = []
    let spent = 0
    let pending = 0
    let done
    const finished = new Promise((resolve) => (done = resolve))
    const later = (run) => {
      pending += 1
      setTimeout(() => {
        spent += timed(run)
        pending -= 1
        if (pending === 0 && lists.length > 0 && typedAll) done()
      }, 0)
    }
    let typedAll = false
    for (let k = 0; k < keys; k++) {
      if (k % every === 0) lists.push(listOf(`t${r}`, k))
      const { list } = lists[lists.length - 1]
      spent += timed(() => ranking.prepareMentionIndex(list, later))
      await new Promise((resolve) => setTimeout(resolve, KEY_MS))
    }
    typedAll = true
    if (pending > 0) await finished
    perKeyMs.push(spent / keys)
    readShare.push(lists.reduce((sum, one) => sum + one.reads(), 0) / count)
    console.log(`tour ${r + 1} : ${(spent / keys).toFixed(1)} ms d'index par touche, ${(readShare.at(-1)).toFixed(2)} lectures de chaque nom ; un index entier ${wholeMs.at(-1).toFixed(0)} ms, après l'accès rapide ${afterQuickAccessMs.at(-1).toFixed(0)} ms`)
  }
  const whole = median(wholeMs)
  const perKey = median(perKeyMs)
  console.log(
    `index des mentions, ${count} noms, ${keys} touches à ${KEY_MS} ms, une nouvelle liste toutes les ${every} touches (médianes de ${rounds}) : ` +
      `${perKey.toFixed(1)} ms par touche, ${(perKey * keys).toFixed(0)} ms en tout, soit ${((perKey * keys) / whole).toFixed(2)}× un index entier (${whole.toFixed(0)} ms) ; ` +
      `chaque nom lu ${median(readShare).toFixed(2)} fois`
  )
  const after = median(afterQuickAccessMs)
  console.log(`  un index entier sur des noms que l'accès rapide a lus : ${after.toFixed(0)} ms, ${(after / whole).toFixed(2)}× un index entier`)
} finally {
  await server.close()
}
