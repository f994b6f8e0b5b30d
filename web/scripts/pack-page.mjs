// Packs the built page (web/build) into a C++ source: one Brotli-compressed
// byte string per file, a table sorted by path, and the CSP hash sources of
// the inline scripts of each HTML document.
//
//   node scripts/pack-page.mjs <build dir> <output .cpp>

import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [buildDir, output] = process.argv.slice(2);
if (!buildDir || !output) {
  console.error('usage: pack-page.mjs <build dir> <output .cpp>');
  process.exit(2);
}

const MIME = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
  json: 'application/json',
  txt: 'text/plain; charset=utf-8',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
  png: 'image/png',
  woff2: 'font/woff2'
};

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

// Bytes as a string literal: printable ASCII as is, the rest as 3-digit
// octal escapes (which can never swallow a following digit).
function literal(bytes) {
  let out = '';
  let line = 0;
  for (const byte of bytes) {
    let piece;
    if (byte === 0x22) piece = '\\"';
    else if (byte === 0x5c) piece = '\\\\';
    else if (byte === 0x3f) piece = '\\077'; // keep "??" sequences harmless
    else if (byte >= 0x20 && byte < 0x7f) piece = String.fromCharCode(byte);
    else piece = '\\' + byte.toString(8).padStart(3, '0');
    out += piece;
    line += piece.length;
    if (line > 100) {
      out += '"\n    "';
      line = 0;
    }
  }
  return `"${out}"`;
}

function inlineScriptHashes(html) {
  const hashes = [];
  for (const match of html.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)) {
    if (/\ssrc\s*=/i.test(match[1] ?? '')) continue;
    hashes.push(`'sha256-${createHash('sha256').update(match[2], 'utf8').digest('base64')}'`);
  }
  return hashes;
}

const files = walk(buildDir)
  .map((file) => ({ file, path: '/' + relative(buildDir, file).split(sep).join('/') }))
  .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
if (!files.some((f) => f.path === '/index.html')) {
  console.error(`pack-page: ${buildDir}/index.html manquant (la page n'est pas construite)`);
  process.exit(1);
}

let body = '';
const rows = [];
const hashRows = [];
const digestRows = [];
files.forEach(({ file, path }, index) => {
  const raw = readFileSync(file);
  const packed = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length }
  });
  const extension = path.includes('.') ? path.slice(path.lastIndexOf('.') + 1).toLowerCase() : '';
  const mime = MIME[extension] ?? 'application/octet-stream';
  body += `constexpr char file_${index}[] =\n    ${literal(packed)};\n`;
  rows.push(`    {${JSON.stringify(path)}, ${JSON.stringify(mime)}, bytes(file_${index}, ${packed.length})},`);
  digestRows.push(`    {${JSON.stringify(path)}, ${raw.length}, "${createHash('sha256').update(raw).digest('hex')}"},`);
  if (extension === 'html') {
    for (const hash of inlineScriptHashes(raw.toString('utf8'))) hashRows.push(`    {${JSON.stringify(path)}, ${JSON.stringify(hash)}},`);
  }
});

const source = `// Generated from the built page by web/scripts/pack-page.mjs; do not edit.
#include "web/native/page_files_data.hpp"

namespace ombrel::web::generated {
namespace {
std::span<const unsigned char> bytes(const char* data, std::size_t size) {
  return {reinterpret_cast<const unsigned char*>(data), size};
}
${body}
}  // namespace

std::span<const PageFile> files() {
  static const PageFile table[] = {
${rows.join('\n')}
  };
  return table;
}

std::span<const OriginalDigest> original_digests() {
  static const OriginalDigest table[] = {
${digestRows.join('\n')}
  };
  return table;
}

std::span<const InlineScriptHash> inline_script_hashes() {
  static const InlineScriptHash table[] = {
${hashRows.join('\n')}
    {"", ""},
  };
  return std::span<const InlineScriptHash>(table).first(${hashRows.length});
}
}  // namespace ombrel::web::generated
`;
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, source);
