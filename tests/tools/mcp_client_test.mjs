// SPDX-License-Identifier: GPL-3.0-or-later
// Drives brindlex-mcp with the official MCP TypeScript SDK client over
// stdio: connect, list the six tools, call each with good and bad arguments,
// and check results and errors. A plan made through the server is applied
// with bx, and the journal is read back through the server.
//
//   node mcp_client_test.mjs <brindlex-mcp> <bx> <deps/mcp-client>
//
// Fails (exit 1) when the SDK is missing: CI installs it with
// scripts/install-deps.sh.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

const [mcpProgram, bxProgram, clientDir] = process.argv.slice(2);
if (!mcpProgram || !bxProgram || !clientDir) {
  console.error('usage: node mcp_client_test.mjs <brindlex-mcp> <bx> <mcp-client folder>');
  process.exit(1);
}
const sdk = path.join(clientDir, 'node_modules', '@modelcontextprotocol', 'sdk');
if (!fs.existsSync(path.join(sdk, 'package.json'))) {
  console.error(`FAIL: the MCP SDK is not installed in ${clientDir}; run scripts/install-deps.sh`);
  process.exit(1);
}
const sdkVersion = JSON.parse(fs.readFileSync(path.join(sdk, 'package.json'), 'utf8')).version;
const { Client } = await import(pathToFileURL(path.join(sdk, 'dist', 'esm', 'client', 'index.js')).href);
const { StdioClientTransport } = await import(pathToFileURL(path.join(sdk, 'dist', 'esm', 'client', 'stdio.js')).href);

// A fresh home: base folder with one workspace, English interface.
const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'brindlex-sdk-')));
const base = path.join(root, 'base');
const ws = path.join(root, 'ws');
const outside = path.join(root, 'outside');
for (const d of [base, ws, path.join(ws, 'docs'), outside, path.join(root, 'home'), path.join(root, 'config')]) {
  fs.mkdirSync(d, { recursive: true });
}
fs.writeFileSync(path.join(ws, 'alpha.txt'), 'alpha');
fs.writeFileSync(path.join(ws, 'docs', 'alpha-notes.md'), 'notes');
fs.writeFileSync(path.join(outside, 'secret.txt'), 'secret');
fs.writeFileSync(
  path.join(base, 'workspaces.json'),
  JSON.stringify([{ createdAt: '2025-01-31T08:15:00Z', id: 'ws', name: 'ws', path: ws }], null, 2),
);
const env = {
  BRINDLEX_HOME: base,
  LANG: 'en_US.UTF-8',
  HOME: path.join(root, 'home'),
  XDG_CONFIG_HOME: path.join(root, 'config'),
  XDG_DATA_HOME: path.join(root, 'data'),
  PATH: process.env.PATH ?? '/usr/bin:/bin',
};

const transport = new StdioClientTransport({ command: mcpProgram, args: [], env, stderr: 'pipe' });
let stderrText = '';
transport.stderr?.on('data', (chunk) => { stderrText += chunk.toString(); });
const client = new Client({ name: 'brindlex-sdk-test', version: '1.0.0' });

let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e?.stack ?? e}`);
  }
}
function textOf(result) {
  assert.equal(result.isError, undefined, 'tool results carry no error flag');
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}
async function expectError(tool, args, message) {
  await assert.rejects(client.callTool({ name: tool, arguments: args }), (e) => {
    assert.equal(e.code, -32000, `code of ${tool}`);
    assert.ok(e.message.includes(message), `"${e.message}" should contain "${message}"`);
    return true;
  });
}

try {
  await client.connect(transport);
  console.log(`connected with @modelcontextprotocol/sdk ${sdkVersion}`);

  await check('server information', async () => {
    assert.deepEqual(client.getServerVersion(), { name: 'Brindlex', version: '0.6.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.deepEqual(await client.ping(), {});
  });

  await check('lists the six tools in order', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
      'brindlex_list_workspaces', 'brindlex_directory_context', 'brindlex_find_files',
      'brindlex_file_info', 'brindlex_create_plan', 'brindlex_transaction_history',
    ]);
    for (const t of tools) assert.equal(t.inputSchema.type, 'object');
    const plan = tools.find((t) => t.name === 'brindlex_create_plan');
    assert.deepEqual(plan.inputSchema.properties.operations, { type: 'array', items: { type: 'object' } });
    assert.deepEqual(plan.annotations, { readOnlyHint: false, destructiveHint: false });
    assert.deepEqual(tools[0].annotations, { readOnlyHint: true });
  });

  await check('brindlex_list_workspaces', async () => {
    const j = textOf(await client.callTool({ name: 'brindlex_list_workspaces', arguments: { ignored: 1 } }));
    assert.equal(j.workspaces.length, 1);
    assert.equal(j.workspaces[0].id, 'ws');
    assert.equal(j.workspaces[0].path, ws);
  });

  await check('brindlex_directory_context', async () => {
    const j = textOf(await client.callTool({ name: 'brindlex_directory_context', arguments: { path: ws } }));
    assert.deepEqual(j.entries.map((e) => e.name).sort(), ['alpha.txt', 'docs']);
    await expectError('brindlex_directory_context', { path: outside }, 'The folder is not inside an authorised workspace');
    await expectError('brindlex_directory_context', { path: path.join(ws, '..') }, 'The folder is not inside an authorised workspace');
    await expectError('brindlex_directory_context', {}, 'Missing parameter: path');
    await expectError('brindlex_directory_context', { path: 42 }, 'Missing parameter: path');
  });

  await check('brindlex_find_files', async () => {
    const j = textOf(await client.callTool({ name: 'brindlex_find_files', arguments: { query: 'ALPHA', workspace_id: 'ws' } }));
    assert.equal(j.match, 'filename');
    assert.deepEqual(j.entries.map((e) => e.name).sort(), ['alpha-notes.md', 'alpha.txt']);
    await expectError('brindlex_find_files', { workspace_id: 'ws' }, 'Missing parameter: query');
    await expectError('brindlex_find_files', { query: 'a' }, 'Missing parameter: workspace_id');
    await expectError('brindlex_find_files', { query: 'a', workspace_id: 'nope' }, 'Workspace not found: nope');
  });

  await check('brindlex_file_info', async () => {
    const j = textOf(await client.callTool({ name: 'brindlex_file_info', arguments: { path: path.join(ws, 'alpha.txt') } }));
    assert.equal(j.entry.name, 'alpha.txt');
    assert.equal(j.entry.kind, 'file');
    assert.equal(j.entry.size, 5);
    await expectError('brindlex_file_info', { path: path.join(ws, 'missing.txt') }, `Path does not exist: ${path.join(ws, 'missing.txt')}`);
    await expectError('brindlex_file_info', { path: ws }, 'The folder is not inside an authorised workspace');
    await expectError('brindlex_file_info', { path: path.join(outside, 'secret.txt') }, 'The folder is not inside an authorised workspace');
  });

  let planID;
  await check('brindlex_create_plan', async () => {
    const operations = [{ id: randomUUID().toUpperCase(), kind: 'mkdir', to: 'made-by-agent' }];
    const j = textOf(await client.callTool({ name: 'brindlex_create_plan', arguments: { workspace_id: 'ws', operations } }));
    planID = j.plan.id;
    assert.equal(j.next, 'Plan created only. It did not modify files. Show it to the user before execution.');
    assert.deepEqual(j.plan.operations, operations);
    assert.ok(fs.existsSync(path.join(base, 'plans', `${planID}.json`)));
    assert.ok(!fs.existsSync(path.join(ws, 'made-by-agent')), 'planning must not change files');
    await expectError('brindlex_create_plan', { workspace_id: 'ws' }, 'A plan must have schemaVersion=1 and contain operations');
    await expectError('brindlex_create_plan', { operations }, 'Missing parameter: workspace_id');
    await expectError('brindlex_create_plan', { workspace_id: 'ws', operations: [{ kind: 'mkdir', to: 'x' }] }, '');
    await expectError('brindlex_create_plan', { workspace_id: 'ws', operations: [{ id: randomUUID(), kind: 'mkdir', to: '../x' }] },
      'Path leaves the workspace: ../x');
  });

  await check('brindlex_transaction_history after bx apply', async () => {
    const empty = textOf(await client.callTool({ name: 'brindlex_transaction_history', arguments: {} }));
    assert.deepEqual(empty, { transactions: [] });
    const out = JSON.parse(execFileSync(bxProgram, ['apply', planID, '--json'], { env }).toString());
    assert.equal(out.transaction.status, 'applied');
    assert.ok(fs.statSync(path.join(ws, 'made-by-agent')).isDirectory());
    const j = textOf(await client.callTool({ name: 'brindlex_transaction_history' }));
    // The intent recorded before the first operation, then the result.
    assert.deepEqual(j.transactions.map((t) => t.status), ['applying', 'applied']);
    assert.equal(j.transactions[1].planID, planID);
    assert.equal(j.transactions[1].id, j.transactions[0].id);
  });

  await check('unknown tool', async () => {
    await expectError('no_such_tool', {}, 'Unknown tool: no_such_tool');
  });

  await client.close();
  await check('nothing on standard error', async () => assert.equal(stderrText, ''));
} catch (e) {
  failures++;
  console.log(`FAIL session: ${e?.stack ?? e}`);
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}

if (failures) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log('all checks passed');
