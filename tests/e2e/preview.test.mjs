// The preview in the real window: the dispatch by extension with its exact markup, the gutter,
// the counts, the zoom, previewed markup that must run nothing, and an unchanged text keeping
// its markup.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {inEditor, quiet, render, writeSettings} from "./editor_page.mjs";
import {launch, makeHome} from "./harness.mjs";

const noExtension = "<h4>This file seems to have no extension.</h4><hr>";

const rows = [
    ["", "", noExtension + "<p>This document is empty.</p>\n"],
    ["notes.md", " \n\t\u00a0\u3000 ", "<p>This document is empty.</p>\n"],
    ["notes.", "*a*", noExtension + "<p><em>a</em></p>\n"],
    ["/home/user/my.notes/README", "text", noExtension + "<p>text</p>\n"],
    ["tool.EXE", "MZ", "<p>Pendra does not support Binary file reading.</p>"],
    ["index.PHP", "<b>bold</b> &amp; <i>it</i>", "<b>bold</b> &amp; <i>it</i>"],
    ["empty.html", "", "This document is empty."],
    [
        "guide.adoc",
        "= Title <x> & y",
        "<h4>Pendra does not support AsciiDoc yet.</h4><hr><pre>= Title &lt;x&gt; &amp; y</pre>",
    ],
    [".gitignore", "node_modules/\n*.o\n", "<pre>node_modules/\n*.o</pre>"],
    [
        "main.c",
        "#include <stdio.h>\nint main() { return 1 < 2; }",
        "<code><pre>#include &lt;stdio.h&gt;\nint main() { return 1 &lt; 2; }</pre></code>",
    ],
    [
        "paper.tex",
        "\\section{A} $a<b$",
        "<h4>LaTeX files are not supported for rendering.</h4><hr><pre>\\section{A} $a&lt;b$</pre>",
    ],
    ["archive.tar.gz", "# Title", "<h1>Title</h1>\n"],
    ["notes.md", "    indented first line", "<p>indented first line</p>\n"],
];

// Previewed markup that would run script, leave the page or submit a form if anything in it
// were left live. Each sets a flag or logs through a host command when it runs.
const run = "window.pwned=1;window.__VELTO__.core.invoke('stat',{data:'! pwned'})";
const vectors = [
    `<script>${run}</script>`,
    `<img src="x" onerror="${run}">`,
    `<svg onload="${run}"><circle r="5"/></svg>`,
    `<svg><script>${run}</script></svg>`,
    `<svg><animate onbegin="${run}" attributeName="x" dur="1s"/></svg>`,
    `<svg><a><animate attributeName="href" values="javascript:${
        run}"/><text y="10">t</text></a></svg>`,
    `<svg><set attributeName="onload" to="${run}"/></svg>`,
    `<a href="javascript:${run}">link</a>`,
    `<a href=" JaVaScRiPt:${run}">link</a>`,
    `<a href="data:text/html,<script>${run}</script>">link</a>`,
    `<iframe src="javascript:parent.pwned=1"></iframe>`,
    `<iframe srcdoc="<script>parent.pwned=1</script>"></iframe>`,
    `<meta http-equiv="refresh" content="0;url=javascript:${run}">`,
    `<base href="javascript:${run}//"><a href="x">relative</a>`,
    `<form action="javascript:${run}"><button>go</button></form>`,
    `<form><button formaction="javascript:${run}">go</button></form>`,
    `<form><input type="submit" value="same page"></form>`,
    `<details open ontoggle="${run}"><summary>s</summary>d</details>`,
    `<object data="javascript:${run}"></object><embed src="javascript:${run}">`,
    `<math><mtext><table><mglyph><style><img src="x" onerror="${run}">`,
    `<noscript><p title="</noscript><img src=x onerror=${run}>"></p></noscript>`,
    `<button onclick="${run}">b</button><input autofocus onfocus="${run}">`,
    `<video><source onerror="${run}"></video><audio src="x" onerror="${run}"></audio>`,
    `<body onload="${run}"><div onmouseover="${run}">hover</div>`,
    `<style>@import "javascript:${run}"; body { display: none; }</style>`,
    `<svg><foreignObject><iframe src="javascript:parent.pwned=1"></iframe></foreignObject></svg>`,
    `<a href="velto://localhost/settings.htm">own page</a>`,
];

describe("preview", () => {
    let app;
    before(async () => {
        const dirs = makeHome();
        writeSettings(dirs, quiet);
        app = await launch({dirs});
    });
    after(async () => {
        await app?.quit();
    });

    test("each row of the dispatch shows its exact markup", async () => {
        for (const [name, text, markup] of rows) {
            assert.equal(await render(app.driver, name, text), markup, `${name}: ${text}`);
        }
    });

    test("the file-type table has its groups and entries", async () => {
        const groups = await inEditor(
            app.driver,
            "return Object.entries(front.fileTypes).map(([name, list]) => [name, list.length]);");
        assert.deepEqual(groups, [
            ["BINARY", 19],
            ["WEB", 8],
            ["ASCIIDOC", 3],
            ["PLAINTEXT", 7],
            ["CODE", 40],
            ["LATEX", 4],
            ["IMAGE", 12],
            ["AUDIO", 9],
            ["VIDEO", 10],
        ]);
        const names = await inEditor(
            app.driver,
            `return args[0].map((path) => [front.extractFilename(path), front.getExtension(path)]);`,
            ["/a/b.txt", "C:\\dir\\x.Md", "dir/", "/my.notes/README", ".gitignore", "notes."]);
        assert.deepEqual(names, [
            ["b.txt", "txt"],
            ["x.Md", "md"],
            ["", ""],
            ["README", ""],
            [".gitignore", "gitignore"],
            ["notes.", ""],
        ]);
    });

    test("the gutter numbers text lines and the counts follow the trimmed text", async () => {
        const cases = [
            ["", 1, "0", "0"],
            ["one\ntwo\nthree\n", 4, "3", "13"],
            ["  hello   world  ", 1, "2", "13"],
            ["\u{1F600}", 1, "1", "2"],
            ["a\u2003b\u00a0c\ufeffd", 1, "4", "7"],
            ["w ".repeat(12345), 1, "12,345", "24,689"],
        ];
        for (const [text, lines, words, chars] of cases) {
            const counted = await inEditor(
                app.driver, `document.querySelector("input.filename").value = "notes.md";
                 document.querySelector("textarea.textarea").value = args[0];
                 await front.translate();
                 const gutter = document.querySelector("div.linenumbers");
                 return [gutter.children.length, gutter.innerHTML.replaceAll("<span></span>", ""),
                         document.querySelector("#words").textContent,
                         document.querySelector("#chars").textContent];`,
                text);
            assert.deepEqual(counted, [lines, "", words, chars], JSON.stringify(text).slice(0, 40));
        }
    });

    test("a render of an unchanged text leaves the gutter and the counts untouched", async () => {
        // Rewriting them with the same text would still repaint the window, which without a GPU
        // costs the web process most of a second every few seconds while the editor sits idle.
        const changes = await inEditor(
            app.driver, `document.querySelector("textarea.textarea").value = "one two\\nthree";
             await front.translate();
             let changes = 0;
             const observer = new MutationObserver((records) => (changes += records.length));
             for (const selector of ["div.wordcount", "div.linenumbers"]) {
                 observer.observe(document.querySelector(selector),
                                  {subtree: true, childList: true, characterData: true});
             }
             await front.translate();
             changes += observer.takeRecords().length;
             observer.disconnect();
             return changes;`);
        assert.equal(changes, 0);
    });

    test("zoom steps by 0.1 without bounds and a reset returns to 1", async () => {
        const zoom = await inEditor(app.driver, `
            const elements = ["div.linenumbers", "textarea.textarea", "input.filename",
                              "div.preview"].map((selector) => document.querySelector(selector));
            // The values as the page writes them: the web view normalises what it reads back.
            const written = [];
            let prototype = elements[1].style;
            while (!Object.getOwnPropertyDescriptor(prototype, "fontSize")) {
                prototype = Object.getPrototypeOf(prototype);
            }
            const fontSize = Object.getOwnPropertyDescriptor(prototype, "fontSize");
            Object.defineProperty(prototype, "fontSize", {
                ...fontSize,
                set(value) {
                    if (this === elements[1].style) written.push(value);
                    fontSize.set.call(this, value);
                },
            });
            // Computed sizes carry float noise (19.200001px); a tenth of a pixel tells them apart.
            const px = (value) => Math.round(parseFloat(value) * 10) / 10;
            const sizes = () => [...elements.map((element) => px(getComputedStyle(element).fontSize)),
                                 px(getComputedStyle(elements[1]).lineHeight)];
            const seen = {};
            try {
                front.adjustZoom("+");
                front.adjustZoom("+");
                seen.in = sizes();
                front.adjustZoom("=");
                seen.reset = sizes();
                for (let i = 0; i < 10; i++) front.adjustZoom("-");
                const out = sizes();
                front.adjustZoom("-");
                seen.negativeKept = JSON.stringify(sizes()) === JSON.stringify(out);
                for (let i = 0; i < 12; i++) front.adjustZoom("+");
                seen.back = sizes();
                front.adjustZoom();
                seen.default = sizes();
            } finally {
                Object.defineProperty(prototype, "fontSize", fontSize);
            }
            seen.written = written;
            return seen;`);
        assert.deepEqual(zoom.in, [19.2, 19.2, 19.2, 19.2, 19.2]);
        assert.deepEqual(zoom.reset, [16, 16, 16, 16, 16]);
        // A negative size is refused by the web view, so the elements keep their last size.
        assert.equal(zoom.negativeKept, true);
        assert.deepEqual(zoom.back, [17.6, 17.6, 17.6, 17.6, 17.6]);
        assert.deepEqual(zoom.default, [16, 16, 16, 16, 16]);
        assert.deepEqual(zoom.written.slice(0, 3), ["1.1rem", "1.2000000000000002rem", "1rem"]);
        assert.equal(zoom.written[12], "1.3877787807814457e-16rem");
        assert.equal(zoom.written[13], "-0.09999999999999987rem");
        assert.equal(zoom.written.at(-1), "1rem");
    });

    test("previewed markup shows as written", async () => {
        const markup = `<p class="note" title="t" style="color: red;">x <code>y</code></p>` +
            `<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="pixel" width="1">` +
            `<table><tbody><tr><td style="text-align: left;">c</td></tr></tbody></table>` +
            `<details><summary>s</summary>d</details><svg width="4"><circle r="2"></circle></svg>`;
        assert.equal(await render(app.driver, "page.html", markup), markup);
    });

    test("previewed markup runs nothing, also when everything in it is clicked", async () => {
        const log = path.join(app.dirs.config, "pendra", "debug.log");
        for (const [index, vector] of vectors.entries()) {
            for (const [name, text] of [
                     ["page.html", vector], ["notes.md", `text\n\n${vector}\n`]]) {
                const outcome = await inEditor(
                    app.driver, `window.pendraMarker = args[0];
                     const address = location.href;
                     document.querySelector("input.filename").value = args[1];
                     document.querySelector("textarea.textarea").value = args[2];
                     await front.translate();
                     const preview = document.querySelector("div.preview");
                     for (const element of preview.querySelectorAll(
                              "a, button, summary, input, label, video, audio, svg *")) {
                         element.dispatchEvent(new MouseEvent("mouseover", {bubbles: true}));
                         element.focus?.();
                         element.click?.();
                     }
                     // Let handlers, animations and timers that anything set up have their turn.
                     await new Promise((resolve) => setTimeout(resolve, 300));
                     return {pwned: window.pwned === undefined ? null : window.pwned,
                             address: location.href === address,
                             body: getComputedStyle(document.body).display};`,
                    index, name, text);
                assert.deepEqual(
                    outcome, {pwned: null, address: true, body: "block"}, `${name}: ${vector}`);
                // The page was neither reloaded nor left.
                assert.equal(await app.driver.executeScript("return window.pendraMarker"), index);
            }
        }
        const logged = fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "";
        assert.doesNotMatch(logged, /pwned/);
    });

    test("an unchanged text keeps its markup, selection and open details", async () => {
        const kept = await inEditor(app.driver, `
            document.querySelector("input.filename").value = "notes.md";
            document.querySelector("textarea.textarea").value =
                "# Kept\\n\\nSelect this text.\\n\\n<details><summary>more</summary>inside</details>";
            await front.translate();
            const preview = document.querySelector("div.preview");
            const paragraph = preview.querySelector("p");
            preview.querySelector("details").open = true;
            getSelection().selectAllChildren(paragraph);
            await front.translate();
            await front.translate();
            const same = preview.querySelector("p") === paragraph;
            const result = [same, getSelection().toString(), preview.querySelector("details").open,
                            document.querySelector("#words").textContent];
            // A changed text renders anew.
            document.querySelector("textarea.textarea").value += " changed";
            await front.translate();
            result.push(preview.querySelector("p") === paragraph);
            return result;`);
        assert.deepEqual(kept, [true, "Select this text.", true, "6", false]);
    });
});
