// The page as one HTML file that runs from disk: the site's index.html
// with its script inline, and the wasm, the music and the worklet's code
// carried in it (the wasm and the music gzipped, then base64). page.js
// finds them in Module.inviteEmbedded and fetches nothing.
//
// usage: node single_file.js SITE_FOLDER OUTPUT_HTML
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

function fail(message) {
  console.error('single_file: ' + message);
  process.exit(1);
}

if (process.argv.length !== 4) fail('usage: node single_file.js SITE_FOLDER OUTPUT_HTML');
const [site, output] = process.argv.slice(2);
const read = (name) => {
  try {
    return fs.readFileSync(path.join(site, name));
  } catch (error) {
    fail(`${site} has no ${name}: ${error.message}`);
  }
};

let page = read('index.html').toString('utf8');
const program = read('invite.js').toString('utf8');
// Inline, a script ends at the first "</script"; "<!--" changes how the
// parser reads up to it.
if (/<\/script|<!--/i.test(program)) fail('invite.js holds "</script" or "<!--" and cannot be put inline');

// Gzip's header holds no name and no time here, so the same input gives the same bytes.
const packed = (name) => zlib.gzipSync(read(name), {level: 9}).toString('base64');
const embedded = {
  wasm: packed('invite.wasm'),
  music: packed('skyg1az.mod'),
  worklet: read('invite-worklet.js').toString('utf8'),
};
// In a JSON string "</" is written "<\/", which means the same.
const data = JSON.stringify(embedded).replace(/<\//g, '<\\/');

// Nothing is loaded beside it: no preloads; an icon of the site's goes inline.
page = page.replace(/[ \t]*<link rel="preload"[^>]*>\n?/g, '');
page = page.replace(/(<link rel="icon"[^>]* href=")([^":]+)(")/g, (all, before, href, after) => {
  const file = path.join(site, href);
  if (!fs.existsSync(file)) return all;
  const type = {'.png': 'image/png', '.svg': 'image/svg+xml', '.ico': 'image/x-icon'}[path.extname(href)];
  if (!type) return all;
  return before + 'data:' + type + ';base64,' + fs.readFileSync(file).toString('base64') + after;
});

const tag = '<script src="invite.js"></script>';
const at = page.indexOf(tag);
if (at < 0 || page.indexOf(tag, at + 1) >= 0) fail(`index.html names ${tag} not exactly once`);
const scripts = '<script>\nvar Module = typeof Module !== "undefined" ? Module : {};\nModule.inviteEmbedded = ' + data +
                ';\n</script>\n<script>\n' + program + '\n</script>';
page = page.slice(0, at) + scripts + page.slice(at + tag.length);

const temporary = output + '.part';
fs.writeFileSync(temporary, page);
fs.renameSync(temporary, output);
const gzipped = zlib.gzipSync(Buffer.from(page), {level: 9}).length;
console.log(`single_file: ${output}, ${page.length} bytes, ${gzipped} gzipped`);
