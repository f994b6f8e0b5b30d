// The stored state of a page or a board as the page's editors write it,
// printed as the JSON byte list `insert_content_update` takes: the window
// suites seed their documents through the commands with it.
// Usage: node stored_content.mjs page <line> | board <note text> <note text>
import * as Y from 'yjs';

const paragraphs = (fragment, lines) => {
  fragment.insert(
    0,
    lines.map((line) => {
      const p = new Y.XmlElement('paragraph');
      const t = new Y.XmlText();
      t.insert(0, line);
      p.insert(0, [t]);
      return p;
    })
  );
};

const [kind, ...texts] = process.argv.slice(2);
const doc = new Y.Doc();
if (kind === 'page') {
  paragraphs(doc.getXmlFragment('default'), texts);
} else if (kind === 'board') {
  // Two notes side by side with their texts, a rectangle under them.
  const elements = doc.getMap('elements');
  const add = (fields, lines) => {
    const element = new Y.Map();
    for (const [key, value] of Object.entries(fields)) element.set(key, value);
    elements.set(fields.id, element);
    if (lines) {
      const text = new Y.XmlFragment();
      element.set('text', text);
      paragraphs(text, lines);
    }
  };
  texts.forEach((text, i) =>
    add({ id: `note-${i + 1}`, type: 'note', x: 80 + 260 * i, y: 80, width: 200, height: 200, z: i, color: 'yellow' }, [text])
  );
  add({ id: 'shape-1', type: 'shape', shape: 'rect', x: 80, y: 340, width: 460, height: 140, z: texts.length }, []);
} else {
  throw new Error('page <ligne> | board <texte> <texte>');
}
process.stdout.write(JSON.stringify(Array.from(Y.encodeStateAsUpdate(doc))));
