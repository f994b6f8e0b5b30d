#!/usr/bin/env node
// collection_bench: a collection view arranging 10,000 objects by name and by
// a number property (reading each object's stored value as the view does),
// against sorting the same keys with the same collator in the same run; and
// one reorder with its merge into 10,000 stored ids, through the controller
// (its host answered in memory). Loads the page's own modules through vite
// (web/ must have its npm dependencies).
//
//   node bench/page/collection_bench.mjs [--objects N] [--rounds R]

import { arg, best, pageModules } from './common.mjs'
const count = arg('--objects', 10000)
const rounds = arg('--rounds', 30)
const BOUND = 2

const words = ['Élan', 'abri', 'Zèbre', 'carte', 'Dune', 'écho', 'Forêt', 'gare', 'Hiver', 'île']
const objects = Array.from({ length: count }, (_, i) => ({
  id: `o${String(i).padStart(5, '0')}`, objectTypeId: 'book', name: `${words[(i * 7) % words.length]} ${(i * 7919) % count}`,
  icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: i, updatedAt: i, createdBy: null, updatedBy: null
}))
// One object in ten has no price: empty values go last.
const values = new Map(objects.map((o, i) => [o.id, i % 10 === 3 ? [] : [{ objectId: o.id, propertyDefinitionId: 'price', value: String((i * 104729) % 5000) }]]))

const server = await pageModules()
try {
  const arrange = await server.ssrLoadModule('/src/lib/views/arrange.ts')
  const { collectionViewController } = await server.ssrLoadModule('/src/lib/views/controller.svelte.ts')
  const collator = arrange.viewCollator
  const reader = {
    typeName: () => 'Livre',
    authorName: (id) => id,
    valueOf: (objectId, definitionId) => {
      const held = values.get(objectId)?.find((value) => value.propertyDefinitionId === definitionId)
      return held ? JSON.parse(held.value) : undefined
    }
  }
  const byName = best(rounds, () => arrange.arrangeObjects(objects, [], { by: 'name', direction: 'ascending' }, reader))
  const namesOnly = best(rounds, () => objects.map((o) => o.name).sort((a, b) => collator.compare(a, b)))
  const byNumber = best(rounds, () => arrange.arrangeObjects(objects, [], { by: 'price', direction: 'descending' }, reader))
  const numbersOnly = best(rounds, () => {
    const keys = []
    for (const o of objects) {
      const held = values.get(o.id)[0]
      if (held) keys.push(JSON.parse(held.value))
    }
    keys.sort((a, b) => b - a)
  })

  // A type view over every object with an imposed order of all 10,000 ids, reordered once.
  const stored = JSON.stringify(objects.map((o) => o.id).reverse())
  const host = {
    attributes: { source: 'manual', items: stored, sort: '', viewType: 'table' },
    onFiltersChange() {},
    onGroupByChange() {},
    onAttributesChange(partial) { host.attributes = { ...host.attributes, ...partial } }
  }
  const byId = new Map(objects.map((o) => [o.id, o]))
  const controller = collectionViewController(host, {
    workspace: {
      byId: (id) => byId.get(id), allObjects: () => objects, allLoaded: true, activeObjectId: '',
      ensureAllLoaded: async () => {}, queryForView: async () => objects, valuesOf: (id) => values.get(id) ?? [],
      setValue: async () => true, setRelations: async () => true, setPendingTitleFocus() {}, openObject() {}
    },
    types: { byId: () => undefined, definitionsOf: () => [] },
    pm: { enabled: true, tasks: [], lists: { myDay: { toDo: [], today: [], overdue: [] }, overdueTasks: [], stalledValidations: [], agingTriage: [] } },
    favoriteIds: () => [], recentIds: () => [], refreshGeneration: () => 0, readOnly: () => false, authorName: (id) => id,
    createObjectOfType: async () => null, openElsewhere() {}, toast() {}
  })
  const reorder = best(rounds, (r) => controller.moveToIndex(objects[(r * 37) % count].id, (r * 101) % count))
  const merge = best(rounds, (r) => arrange.mergeVisibleOrder(JSON.parse(stored), objects.map((o) => o.id), arrange.movedToIndex(objects.map((o) => o.id), objects[r].id, 0)))

  const nameRatio = byName / namesOnly
  const numberRatio = byNumber / numbersOnly
  console.log(`arranging ${count} objects by name: ${byName.toFixed(2)} ms; the names alone sorted with the same collator: ${namesOnly.toFixed(2)} ms; ratio ${nameRatio.toFixed(2)}x (bound ${BOUND}x)`)
  console.log(`arranging by a number property (read from the stored values): ${byNumber.toFixed(2)} ms; the same numbers read and sorted alone: ${numbersOnly.toFixed(2)} ms; ratio ${numberRatio.toFixed(2)}x (bound ${BOUND}x)`)
  console.log(`one reorder of a free view over ${count} stored ids (arranged, merged, written): ${reorder.toFixed(2)} ms; the merge alone: ${merge.toFixed(2)} ms (best of ${rounds})`)
  if (nameRatio > BOUND || numberRatio > BOUND) process.exitCode = 1
} finally {
  await server.close()
}
