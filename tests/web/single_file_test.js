// The single-file generator on small stand-in sites: what it carries and
// what it leaves out, and the sites it refuses without writing anything.
//
// usage: node single_file_test.js SINGLE_FILE_JS
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const generator = process.argv[2];
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'invite-single-file-'));

const PAGE = '<!doctype html>\n<html>\n<head>\n<link rel="icon" type="image/png" href="icon.png">\n' +
             '<link rel="preload" href="invite.wasm" as="fetch" type="application/wasm" crossorigin>\n' +
             '<link rel="preload" href="skyg1az.mod" as="fetch" crossorigin>\n</head>\n<body>\n' +
             '<script src="invite.js"></script>\n</body>\n</html>\n';

function site(name, files) {
  const folder = path.join(scratch, name);
  fs.mkdirSync(folder);
  const all = Object.assign({'index.html': PAGE, 'invite.js': 'var program = "$&";', 'invite.wasm': 'WASM',
                             'skyg1az.mod': 'MUSIC', 'invite-worklet.js': 'var x = "</script>";',
                             'icon.png': 'PNG'}, files);
  for (const [file, text] of Object.entries(all)) if (text !== null) fs.writeFileSync(path.join(folder, file), text);
  return folder;
}

function generate(folder) {
  const out = path.join(folder, 'out.html');
  const r = childProcess.spawnSync(process.execPath, [generator, folder, out], {encoding: 'utf8'});
  return {status: r.status, stderr: r.stderr, out, written: fs.existsSync(out) ? fs.readFileSync(out, 'utf8') : null};
}

const checks = [];
function check(name, body) { checks.push([name, body]); }

check('the page carries everything and fetches nothing', () => {
  const r = generate(site('whole', {}));
  assert.strictEqual(r.status, 0, r.stderr);
  const html = r.written;
  assert(!/rel="preload"/.test(html), 'a preload is left');
  assert(!/src="invite.js"/.test(html), 'the program is still loaded from beside it');
  assert(html.includes('href="data:image/png;base64,' + Buffer.from('PNG').toString('base64') + '"'),
         'the icon is not inline');
  // The program goes in as it is ("$&" is no replacement pattern here).
  assert(html.includes('var program = "$&";'), 'the program is not inline as it is');
  // Every script ends where it should: the worklet's "</script>" is escaped.
  const scripts = html.split('<script>').length - 1;
  assert.strictEqual(html.split('</script>').length - 1, scripts, 'a script ends early');
  const json = /Module\.inviteEmbedded = (\{.*\});\n<\/script>/.exec(html);
  assert(json, 'no Module.inviteEmbedded');
  const embedded = JSON.parse(json[1]);
  assert.strictEqual(zlib.gunzipSync(Buffer.from(embedded.wasm, 'base64')).toString(), 'WASM');
  assert.strictEqual(zlib.gunzipSync(Buffer.from(embedded.music, 'base64')).toString(), 'MUSIC');
  assert.strictEqual(embedded.worklet, 'var x = "</script>";');
  assert.strictEqual(generate(site('again', {})).written, html, 'two runs on the same site differ');
});

// Refused, and nothing written: a program that would end its script early,
// a page that does not load it once, a file missing.
check('a site it cannot carry is refused', () => {
  const cases = [
    ['a program holding </script', {'invite.js': 'var s = "</SCRIPT>";'}, '</script'],
    ['a program holding <!--', {'invite.js': 'var s = "<!--";'}, '</script'],
    ['a page without the program', {'index.html': PAGE.replace('<script src="invite.js"></script>', '')},
     'not exactly once'],
    ['a page loading it twice', {'index.html': PAGE.replace('</body>', '<script src="invite.js"></script>\n</body>')},
     'not exactly once'],
    ['no music', {'skyg1az.mod': null}, 'no skyg1az.mod'],
  ];
  cases.forEach(([what, files, said], k) => {
    const r = generate(site('refused' + k, files));
    assert.strictEqual(r.status, 1, what + ': exit ' + r.status);
    assert(r.stderr.includes(said), what + ': said ' + JSON.stringify(r.stderr));
    assert.strictEqual(r.written, null, what + ': wrote ' + r.out);
    assert(!fs.existsSync(r.out + '.part'), what + ': left ' + r.out + '.part');
  });
});

let failed = 0;
for (const [name, body] of checks) {
  try {
    body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}
fs.rmSync(scratch, {recursive: true, force: true});
console.log(`single_file_test: ${failed} of ${checks.length} checks failed`);
process.exit(failed ? 1 : 0);
