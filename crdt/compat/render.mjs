// Renders the content of a yjs document as the canonical JSON text that
// `ycrdt dump` prints, so both sides can be compared as plain strings.
//
// Root specs are "NAME:KIND" with KIND one of text (the delta, as
// ytext.toDelta() gives it), map, array, xml. Nested shared types are
// rendered recursively: Y.Map -> object, Y.Array -> array, Y.Text ->
// {"$text": delta}, Y.XmlFragment -> list of children, Y.XmlElement ->
// {"element", "attrs", "children"}, Y.XmlText -> {"text": delta}.
// Object keys are sorted at every level; numbers are written as JSON.stringify
// writes them. Pure functions of the document; no state is kept.

import * as Y from 'yjs'

/** Parses "NAME:KIND" (the name may itself contain colons; the kind is after the last one). */
export function parseRootSpec (spec) {
  const at = spec.lastIndexOf(':')
  if (at <= 0) throw new Error(`bad root spec ${JSON.stringify(spec)}`)
  return { name: spec.slice(0, at), kind: spec.slice(at + 1) }
}

/** The root type NAME of `doc`, typed as KIND. */
export function rootOf (doc, name, kind) {
  switch (kind) {
    case 'text': return doc.getText(name)
    case 'map': return doc.getMap(name)
    case 'array': return doc.getArray(name)
    case 'xml': return doc.getXmlFragment(name)
    default: throw new Error(`unknown root kind ${kind}`)
  }
}

/** The dump of `doc` for the given root specs, as one line of canonical JSON. */
export function renderDoc (doc, specs) {
  const out = {}
  for (const spec of specs) {
    const { name, kind } = parseRootSpec(spec)
    const root = rootOf(doc, name, kind)
    // A root text is its bare delta; only nested texts are marked {"$text": ...}.
    out[name] = kind === 'text' ? renderDelta(root) : renderValue(root)
  }
  return canonicalJson(out)
}

function renderDelta (text) {
  return text.toDelta().map(op => {
    const r = { insert: renderValue(op.insert) }
    if (op.attributes !== undefined && Object.keys(op.attributes).length > 0) {
      r.attributes = renderValue(op.attributes)
    }
    return r
  })
}

/** A shared type or a plain value as plain JSON-able data. */
export function renderValue (v) {
  // Subclasses first: XmlText extends Text, XmlElement extends XmlFragment.
  if (v instanceof Y.XmlText) return { text: renderDelta(v) }
  if (v instanceof Y.Text) return { $text: renderDelta(v) }
  if (v instanceof Y.XmlElement) {
    const attrs = {}
    for (const [k, a] of Object.entries(v.getAttributes())) attrs[k] = renderValue(a)
    return { element: v.nodeName, attrs, children: v.toArray().map(renderValue) }
  }
  if (v instanceof Y.XmlFragment) return v.toArray().map(renderValue)
  if (v instanceof Y.Map) {
    const o = {}
    for (const [k, x] of v.entries()) o[k] = renderValue(x)
    return o
  }
  if (v instanceof Y.Array) return v.toArray().map(renderValue)
  if (v instanceof Y.AbstractType) throw new Error('unrenderable shared type')
  if (Array.isArray(v)) return v.map(renderValue)
  if (v !== null && typeof v === 'object') {
    if (v instanceof Uint8Array) throw new Error('binary values are not part of a dump')
    const o = {}
    for (const [k, x] of Object.entries(v)) o[k] = renderValue(x)
    return o
  }
  return v
}

/**
 * A dump text with every character outside the BMP written as two U+FFFD.
 * yjs replaces both halves of a surrogate pair it splits with U+FFFD, so two
 * yjs peers that received the same updates in different orders may differ
 * exactly there; comparisons across delivery orders use this form.
 */
export function looseText (dump) {
  return dump.replace(/[\u{10000}-\u{10FFFF}]/gu, '\uFFFD\uFFFD')
}

/**
 * JSON text like JSON.stringify's, with object keys sorted by code units at
 * every level. Written out by hand because JS objects list integer-like keys
 * ("2", "10") in numeric order whatever order they were added in.
 */
export function canonicalJson (v) {
  if (Array.isArray(v)) {
    return '[' + v.map(x => (x === undefined ? 'null' : canonicalJson(x))).join(',') + ']'
  }
  if (v !== null && typeof v === 'object') {
    const parts = []
    for (const k of Object.keys(v).sort()) {
      if (v[k] === undefined) continue
      parts.push(JSON.stringify(k) + ':' + canonicalJson(v[k]))
    }
    return '{' + parts.join(',') + '}'
  }
  return JSON.stringify(v)
}
