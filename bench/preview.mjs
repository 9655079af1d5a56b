// Times the preview in the real page: translate() on Markdown tabs of 10 KB, 100 KB and 1 MB
// (render, sanitiser, markup replacement, gutter and counts, and the layout that the gutter's
// scroll step forces), a refresh of an unchanged 1 MB tab, and opening a 10 MB text file through
// the dialog, from the choice until its tab shows with its preview.
// Run: PENDRA_BINARY=build/pendra node bench/preview.mjs [rounds]
// A measurement, not a test: it prints the figures beside their targets.
import fs from "node:fs";
import path from "node:path";

import {inEditor, inEditorTask, quiet, writeSettings} from "../tests/e2e/editor_page.mjs";
import {chooseInFileDialog, fileChooserEnv, launch, makeHome, outcomeInPage, startInPage} from "../tests/e2e/harness.mjs";

const rounds = Number(process.argv[2] || 5);

// Ordinary Markdown: headings, paragraphs with inline markup, lists, code and a table.
function markdown(bytes) {
    const section = "## Section\n\nA paragraph with *emphasis*, **strong text**, `code` and a " +
        "[link](https://example.org/page).\nIt goes on for a second line.\n\n" +
        "- first item\n- second item with `code`\n\n```\nfenced code block\n```\n\n" +
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    return section.repeat(Math.ceil(bytes / section.length)).slice(0, bytes);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function report(label, ms, target = "") {
    console.log(`${label.padEnd(40)} ${ms.toFixed(1).padStart(9)} ms   ${target}`);
}

const dirs = makeHome();
writeSettings(dirs, quiet);
const app = await launch({dirs, env: fileChooserEnv(dirs)});
try {
    const {driver, display} = app;
    const figures = {};
    for (const [name, bytes] of [["10 KB", 10e3], ["100 KB", 100e3], ["1 MB", 1e6]]) {
        const times = await inEditorTask(
            driver, `const times = [];
             document.querySelector("input.filename").value = "bench.md";
             const area = document.querySelector("textarea.textarea");
             for (let round = 0; round < args[1]; round++) {
                 // A changed text each round, so that every round renders.
                 area.value = args[0] + "\\n\\nround " + round;
                 const start = performance.now();
                 await front.translate();
                 times.push(performance.now() - start);
             }
             return times;`,
            markdown(bytes), rounds);
        figures[name] = median(times);
        report(`translate, ${name}`, figures[name], name === "1 MB" ? "target < 150 ms" : "");
    }
    console.log(`${"growth 100 KB -> 1 MB".padEnd(40)} ${
        (figures["1 MB"] / figures["100 KB"]).toFixed(1).padStart(9)} x    target <= 12 x`);
    const unchanged = await inEditorTask(
        driver, `const times = [];
         for (let round = 0; round < args[0]; round++) {
             const start = performance.now();
             await front.translate();
             times.push(performance.now() - start);
         }
         return times;`,
        rounds);
    report("refresh of an unchanged 1 MB tab", median(unchanged), "target < 5 ms");

    // A plain text file: its preview is the escaped text, so this times the open itself (the
    // host, the channel, the tab and the text area) rather than a 10 MB Markdown render.
    const file = path.join(dirs.home, "big.txt");
    fs.writeFileSync(file, markdown(10e6));
    const opens = [];
    for (let round = 0; round < Math.min(rounds, 3); round++) {
        await inEditor(driver, `tabs.addTab("", "");`);
        await startInPage(driver, "open", `return import("/api/b-end.js").then(async (back) => {
                 await back.openFile();
                 // Shown once the tab holds the file and its preview has been rendered.
                 const front = await import("/api/f-end.js");
                 await front.translate();
                 return Date.now();
             });`);
        // From the chooser's closing (same clock: both sides read the wall clock).
        await chooseInFileDialog(display, file);
        const chosen = Date.now();
        const outcome = await outcomeInPage(driver, "open", {timeoutMs: 120000});
        opens.push(outcome.ok - chosen);
    }
    report("open a 10 MB text file, from the choice", median(opens), "target < 1500 ms");
} finally {
    await app.quit();
}
