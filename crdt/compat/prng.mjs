// A small seeded random source, so that every generated case can be rebuilt
// from its seed alone (a failing case is reported by seed). Not for secrets.
// Each instance is independent; nothing is shared between instances.

export class Prng {
  constructor (seed) {
    // splitmix32 seeding of a xorshift128 state: well spread even for seeds 1, 2, 3...
    let s = (seed >>> 0) ^ 0x9e3779b9
    const next = () => {
      s = (s + 0x9e3779b9) >>> 0
      let z = s
      z = Math.imul(z ^ (z >>> 16), 0x85ebca6b)
      z = Math.imul(z ^ (z >>> 13), 0xc2b2ae35)
      return (z ^ (z >>> 16)) >>> 0
    }
    this.s = [next(), next(), next(), next() | 1]
  }

  /** A uniform 32-bit unsigned integer. */
  uint32 () {
    const s = this.s
    let t = s[3]
    const x = s[0]
    s[3] = s[2]; s[2] = s[1]; s[1] = x
    t ^= t << 11; t ^= t >>> 8
    s[0] = (t ^ x ^ (x >>> 19)) >>> 0
    return s[0]
  }

  /** A float in [0, 1). */
  float () { return this.uint32() / 4294967296 }

  /** An integer in [lo, hi] (both included). */
  int (lo, hi) { return lo + Math.floor(this.float() * (hi - lo + 1)) }

  /** True with probability p. */
  chance (p) { return this.float() < p }

  /** One element of a non-empty array. */
  pick (array) { return array[this.int(0, array.length - 1)] }

  /** Picks a key of `weights` ({name: weight}) in proportion to its weight. */
  weighted (weights) {
    const entries = Object.entries(weights).filter(([, w]) => w > 0)
    let total = 0
    for (const [, w] of entries) total += w
    let r = this.float() * total
    for (const [k, w] of entries) {
      r -= w
      if (r < 0) return k
    }
    return entries[entries.length - 1][0]
  }

  /** A shuffled copy of an array (Fisher-Yates). */
  shuffled (array) {
    const out = array.slice()
    for (let i = out.length - 1; i > 0; i--) {
      const j = this.int(0, i)
      const t = out[i]; out[i] = out[j]; out[j] = t
    }
    return out
  }
}
