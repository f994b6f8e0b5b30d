// Malformed and hostile updates: truncations and bit flips of real updates,
// and hand-made ones with absurd counts, lengths, clocks and nesting depths.
// Each input is { name, bytes }; `mustFail` says the bytes cannot be a
// well-formed update whatever the decoder (declared data is missing).

import { Prng } from './prng.mjs'

/** lib0 var-uint, up to 53 bits. */
function varUint (n) {
  const out = []
  while (n > 0x7f) {
    out.push(0x80 | (n % 128))
    n = Math.floor(n / 128)
  }
  out.push(n)
  return out
}

function varString (s) {
  const bytes = new TextEncoder().encode(s)
  return [...varUint(bytes.length), ...bytes]
}

const bytes = (...parts) => Uint8Array.from(parts.flat())
const EMPTY_DS = [0]
// One struct group of `count` structs of `client` starting at `clock`.
const group = (client, clock, count) => [...varUint(count), ...varUint(client), ...varUint(clock)]
// Item header with no origins, parent the root `name`, given content ref.
const rootItem = (ref, name) => [ref, 1, ...varString(name)]

/** Truncations and bit flips of `update`, a few dozen, chosen from `seed`. */
export function mutations (update, seed, { truncations = 10, flips = 10, removals = 3, insertions = 3 } = {}) {
  const rng = new Prng(seed)
  const out = []
  const cuts = new Set([0, 1, update.length - 1])
  while (cuts.size < Math.min(truncations, update.length)) cuts.add(rng.int(0, update.length - 1))
  for (const cut of cuts) out.push({ name: `truncated at ${cut} of ${update.length}`, bytes: update.slice(0, cut), truncated: true })
  for (let i = 0; i < flips && update.length > 0; i++) {
    const at = rng.int(0, update.length - 1)
    const bit = rng.int(0, 7)
    const b = update.slice()
    b[at] ^= 1 << bit
    out.push({ name: `bit ${bit} of byte ${at} flipped`, bytes: b })
  }
  for (let i = 0; i < removals && update.length > 1; i++) {
    const at = rng.int(0, update.length - 1)
    out.push({ name: `byte ${at} removed`, bytes: Uint8Array.from([...update.subarray(0, at), ...update.subarray(at + 1)]) })
  }
  for (let i = 0; i < insertions; i++) {
    const at = rng.int(0, update.length)
    const b = rng.pick([0x00, 0x7f, 0x80, 0xff, rng.int(0, 255)])
    out.push({ name: `byte ${b} inserted at ${at}`, bytes: Uint8Array.from([...update.subarray(0, at), b, ...update.subarray(at)]) })
  }
  return out
}

/** Hand-made hostile inputs, the same every run. */
export function craftedInputs () {
  const deep = 100000
  const huge = 2 ** 53 - 1
  return [
    { name: 'empty file', bytes: bytes(), mustFail: true },
    { name: 'no delete set', bytes: bytes(0), mustFail: true },
    { name: 'empty update', bytes: bytes(0, 0), valid: true },
    { name: 'trailing garbage after an empty update', bytes: bytes(0, 0, 0xff, 0xff) },
    { name: 'var-uint longer than 53 bits', bytes: bytes(Array(12).fill(0xff), 0x01, 0), mustFail: true },
    { name: 'huge client count', bytes: bytes(varUint(huge)), mustFail: true },
    { name: 'huge struct count', bytes: bytes(1, group(7, 0, 2 ** 50)), mustFail: true },
    { name: 'huge string length', bytes: bytes(1, group(7, 0, 1), rootItem(4, 't'), varUint(2 ** 40), 0x61), mustFail: true },
    { name: 'huge binary length', bytes: bytes(1, group(7, 0, 1), rootItem(3, 'm'), varUint(2 ** 50)), mustFail: true },
    { name: 'huge any count', bytes: bytes(1, group(7, 0, 1), rootItem(8, 'a'), varUint(2 ** 45), 125, 1), mustFail: true },
    { name: 'huge deleted length', bytes: bytes(1, group(7, 0, 1), rootItem(1, 'a'), varUint(huge), EMPTY_DS) },
    { name: 'huge skip length', bytes: bytes(1, group(7, 0, 1), 10, varUint(huge), EMPTY_DS) },
    { name: 'huge gc length', bytes: bytes(1, group(7, 0, 1), 0, varUint(huge), EMPTY_DS) },
    { name: 'clock overflow', bytes: bytes(1, group(7, huge - 2, 2), 0, varUint(10), rootItem(4, 't'), varString('ab'), EMPTY_DS) },
    { name: 'huge delete range', bytes: bytes(0, 1, varUint(7), 1, varUint(0), varUint(huge)) },
    { name: 'huge delete-set client count', bytes: bytes(0, varUint(2 ** 40)), mustFail: true },
    { name: 'huge delete-range count', bytes: bytes(0, 1, 7, varUint(2 ** 40), 0, 1), mustFail: true },
    { name: 'unknown content ref', bytes: bytes(1, group(7, 0, 1), rootItem(12, 'a'), 0, EMPTY_DS), mustFail: true },
    { name: 'unknown type ref', bytes: bytes(1, group(7, 0, 1), rootItem(7, 'a'), 99, EMPTY_DS), mustFail: true },
    { name: 'unknown any tag', bytes: bytes(1, group(7, 0, 1), rootItem(8, 'a'), 1, 50, EMPTY_DS), mustFail: true },
    { name: 'invalid UTF-8 in a string', bytes: bytes(1, group(7, 0, 1), rootItem(4, 't'), 2, 0xc3, 0x28, EMPTY_DS), mustFail: true },
    { name: 'item parented to an unknown id', bytes: bytes(1, group(7, 0, 1), 4, 0, 99, 5, varString('x'), EMPTY_DS) },
    { name: 'item whose origin is itself', bytes: bytes(1, group(7, 0, 1), 0x84, 7, 0, varString('x'), EMPTY_DS) },
    {
      name: `any nested ${deep} arrays deep`,
      bytes: bytes(1, group(7, 0, 1), rootItem(8, 'a'), 1, Array(deep).fill([117, 1]).flat(), 127, EMPTY_DS)
    },
    {
      name: `embed JSON nested ${deep} deep`,
      bytes: bytes(1, group(7, 0, 1), rootItem(5, 't'), varString('['.repeat(deep) + ']'.repeat(deep)), EMPTY_DS)
    },
    {
      name: `format JSON nested ${deep} deep`,
      bytes: bytes(1, group(7, 0, 1), rootItem(6, 't'), varString('b'), varString('{"a":'.repeat(deep) + '1' + '}'.repeat(deep)), EMPTY_DS)
    },
    {
      name: 'legacy JSON content',
      bytes: bytes(1, group(7, 0, 1), rootItem(2, 'a'), 3, varString('{"x":[1,"é"]}'), varString('undefined'), varString('null'), EMPTY_DS),
      valid: true
    },
    { name: 'legacy JSON content that is not JSON', bytes: bytes(1, group(7, 0, 1), rootItem(2, 'a'), 1, varString('{x'), EMPTY_DS), mustFail: true },
    { name: 'embed that is not JSON', bytes: bytes(1, group(7, 0, 1), rootItem(5, 't'), varString('{nope'), EMPTY_DS) }
  ]
}

/**
 * A chain of `depth` maps, each the value of key "k" in the one before, in one
 * update, and a second update deleting the outermost: removing it deletes
 * every map below, which must not recurse without bound.
 */
export function deepChain (depth, client = 7) {
  const structs = []
  for (let i = 0; i < depth; i++) {
    // Type content (ref 7), map (type ref 1); parent: the root "m" or the previous map item.
    const parent = i === 0 ? [1, ...varString('m')] : [0, ...varUint(client), ...varUint(i - 1)]
    structs.push(0x20 | 7, ...parent, ...varString('k'), 1)
  }
  const chain = bytes(1, group(client, 0, depth), structs, EMPTY_DS)
  const del = bytes(0, 1, varUint(client), 1, 0, 1)
  return { chain, del }
}

/**
 * `n` nested formatting ranges over the root text "t", each with its own
 * attribute: k0..k(n-1) set, each followed by "ab", a middle of `middle`
 * characters, then the ranges closed innermost first, each close followed
 * by "cd". A small update whose delta repeats n * n attributes.
 */
export function nestedFormats (n, middle, client = 7) {
  const structs = []
  let clock = 0
  const push = (ref, content, length) => {
    if (clock === 0) structs.push(ref, 1, ...varString('t'))
    else structs.push(0x80 | ref, ...varUint(client), ...varUint(clock - 1))
    structs.push(...content)
    clock += length
  }
  const format = (i, json) => push(6, [...varString(`k${i}`), ...varString(json)], 1)
  const text = s => push(4, varString(s), s.length)
  for (let i = 0; i < n; i++) { format(i, 'true'); text('ab') }
  text('m'.repeat(middle))
  for (let i = n - 1; i >= 0; i--) { format(i, 'null'); text('cd') }
  return bytes(1, group(client, 0, 4 * n + 1), structs, EMPTY_DS)
}
