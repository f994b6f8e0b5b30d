// The dump renderer: the JSON text `ycrdt dump` is compared with, byte for byte.

import { test } from 'node:test'
import assert from 'node:assert/strict'
import * as Y from 'yjs'
import { canonicalJson, looseText, parseRootSpec, renderDoc } from './render.mjs'

test('canonical JSON sorts keys by code units and writes numbers as JSON.stringify', () => {
  const cases = [
    [{ b: 1, a: 2 }, '{"a":2,"b":1}'],
    [{ 10: 1, 2: 2, a: 3 }, '{"10":1,"2":2,"a":3}'], // JS itself would list "2" first
    [{ z: { y: 1, x: [{ d: 1, c: 2 }] } }, '{"z":{"x":[{"c":2,"d":1}],"y":1}}'],
    [[-0, 1e21, 0.1, 2 ** 53 - 1, 1 / 3, 1e-7], '[0,1e+21,0.1,9007199254740991,0.3333333333333333,1e-7]'],
    [['\u0001"\\\n\u2028\u007f😀'], '["\\u0001\\"\\\\\\n\u2028\u007f😀"]'],
    [{ a: undefined, b: null }, '{"b":null}'],
    [[undefined, null], '[null,null]'],
    [{ é: 1, e: 2, 'emoji😀': 3 }, '{"e":2,"emoji😀":3,"é":1}']
  ]
  for (const [value, text] of cases) assert.equal(canonicalJson(value), text)
})

test('root specs split at the last colon', () => {
  assert.deepEqual(parseRootSpec('text:text'), { name: 'text', kind: 'text' })
  assert.deepEqual(parseRootSpec('a:b:xml'), { name: 'a:b', kind: 'xml' })
  assert.throws(() => parseRootSpec('nokind'))
  assert.throws(() => parseRootSpec(':map'))
})

test('loose text writes astral characters as two replacement characters', () => {
  assert.equal(looseText('a😀b\uFFFD'), 'a\uFFFD\uFFFDb\uFFFD')
})

test('documents render by kind, nested types recursively', () => {
  const doc = new Y.Doc()
  const text = doc.getText('t')
  text.insert(0, 'ab', { bold: true })
  text.insertEmbed(2, { image: 'x.png' })
  text.insert(3, 'c')
  const map = doc.getMap('m')
  map.set('n', 1.5)
  const inner = new Y.Map()
  map.set('inner', inner)
  inner.set('list', new Y.Array())
  inner.get('list').insert(0, [1, 'two', { k: null }])
  const note = new Y.Text()
  map.set('note', note)
  note.insert(0, 'hi')
  const xml = doc.getXmlFragment('x')
  const p = new Y.XmlElement('p')
  p.setAttribute('id', '7')
  p.setAttribute('class', 'c')
  const xt = new Y.XmlText()
  p.insert(0, [xt])
  xml.insert(0, [p, new Y.XmlText()])
  xt.insert(0, 'hey', { italic: true })
  doc.getArray('a').insert(0, [true, [1, 2]])

  assert.equal(renderDoc(doc, ['t:text', 'm:map', 'x:xml', 'a:array']),
    '{"a":[true,[1,2]],' +
    '"m":{"inner":{"list":[1,"two",{"k":null}]},"n":1.5,"note":{"$text":[{"insert":"hi"}]}},' +
    '"t":[{"attributes":{"bold":true},"insert":"ab"},{"insert":{"image":"x.png"}},{"insert":"c"}],' +
    '"x":[{"attrs":{"class":"c","id":"7"},"children":[{"text":[{"attributes":{"italic":true},"insert":"hey"}]}],"element":"p"},{"text":[]}]}')
})
