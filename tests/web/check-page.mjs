// Measures the statistics page in headless Chromium and runs the
// validators over it. Prints one line per figure, "name value detail", for
// the browser test to judge:
//
//   node check-page.mjs PAGE.html CHROMIUM SCRATCH_DIR
//
// The page is served from 127.0.0.1 by this script (Lighthouse needs http);
// every other address is unreachable for the browser.

import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import path from "node:path";

import { HtmlValidate } from "html-validate";
import lighthouse from "lighthouse";
import puppeteer from "puppeteer-core";

const [pagePath, chromium, scratch] = process.argv.slice(2);
const html = readFileSync(pagePath, "utf8");
const say = (name, value, detail = "") => console.log(`${name} ${value}${detail ? " " + detail : ""}`);

// html-validate: both presets, every error named.
{
  const validator = new HtmlValidate({ extends: ["html-validate:recommended", "html-validate:document"] });
  const report = await validator.validateString(html, "page.html");
  const errors = report.results.flatMap((r) => r.messages).filter((m) => m.severity === 2);
  say("html-validate-errors", errors.length, errors.map((m) => `${m.ruleId}@${m.line}:${m.column}`).join(","));
}

const server = createServer((request, response) => {
  if (request.url === "/" || request.url === "/index.html") {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(html);
  } else {
    // The browser asks for an icon by itself; a web server without one says so quietly.
    response.writeHead(request.url === "/favicon.ico" ? 204 : 404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const args = [
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-default-apps",
  "--disable-extensions",
  "--metrics-recording-only",
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  "--proxy-server=127.0.0.1:9",
  "--proxy-bypass-list=127.0.0.1",
];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args,
  userDataDir: path.join(scratch, "profile"),
  env: { ...process.env, HOME: scratch },
});

try {
  const require = createRequire(import.meta.url);
  const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
  const page = await browser.newPage();

  for (const [width, height] of [[360, 800], [390, 844], [1280, 800]]) {
    for (const scheme of ["light", "dark"]) {
      await page.setViewport({ width, height });
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      await page.goto(url, { waitUntil: "load" });
      const tag = `${scheme}-${width}`;
      const figures = await page.evaluate(() => {
        const parse = (colour) => (colour.match(/[\d.]+/g) || []).slice(0, 3).map(Number);
        const luminance = ([r, g, b]) => {
          const channel = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
          return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
        };
        const contrast = (a, b) => {
          const [x, y] = [luminance(parse(a)), luminance(parse(b))].sort((p, q) => q - p);
          return (x + 0.05) / (y + 0.05);
        };
        const charts = [...document.querySelectorAll("svg.chart")];
        const firstScreen = ["h1", "#last-run", "#users-count", "#messages-count", "#yesterday", "#reclaims"];
        let bars = Infinity, barContrast = Infinity, negativeContrast = Infinity;
        for (const chart of charts) {
          const background = getComputedStyle(chart).backgroundColor;
          for (const rect of chart.querySelectorAll("rect")) {
            bars = Math.min(bars, rect.getBoundingClientRect().width);
            const style = getComputedStyle(rect);
            if (rect.classList.contains("negative")) {
              negativeContrast = Math.min(negativeContrast, contrast(style.stroke, background));
            } else {
              barContrast = Math.min(barContrast, contrast(style.fill, background));
            }
          }
        }
        return {
          scroll: document.documentElement.scrollWidth - window.innerWidth,
          height: document.documentElement.scrollHeight,
          below: firstScreen.filter((s) => {
            const e = document.querySelector(s);
            return !e || e.getBoundingClientRect().bottom > window.innerHeight;
          }),
          charts: charts.length,
          bare: charts.filter((c) => c.querySelectorAll("text.value").length < 2 || !c.querySelector("text.date")).length,
          // -1 where there was no such bar.
          bars: Number.isFinite(bars) ? bars : -1,
          barContrast: Number.isFinite(barContrast) ? barContrast : -1,
          negativeContrast: Number.isFinite(negativeContrast) ? negativeContrast : -1,
          open: document.querySelectorAll("details[open]").length,
        };
      });
      say(`scroll-${tag}`, figures.scroll);
      say(`height-${tag}`, figures.height);
      say(`first-screen-missing-${tag}`, figures.below.length, figures.below.join(","));
      say(`charts-${tag}`, figures.charts);
      say(`charts-without-axes-${tag}`, figures.bare);
      say(`narrowest-bar-${tag}`, figures.bars.toFixed(2));
      say(`bar-contrast-${tag}`, figures.barContrast.toFixed(2));
      say(`negative-bar-contrast-${tag}`, figures.negativeContrast.toFixed(2));
      say(`open-tables-${tag}`, figures.open);
      if (width !== 360) {
        await page.addScriptTag({ content: axeSource });
        const violations = await page.evaluate(async () => (await window.axe.run(document)).violations.map((v) => v.id));
        say(`axe-violations-${tag}`, violations.length, violations.join(","));
        const shot = path.join(scratch, `${tag}.png`);
        await page.screenshot({ path: shot });
      }
    }
  }

  // Print: A4, as a browser's print dialog gives it.
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
  await page.goto(url, { waitUntil: "load" });
  const pdf = await page.pdf({ format: "A4", printBackground: false });
  writeFileSync(path.join(scratch, "page.pdf"), pdf);
  const pages = (Buffer.from(pdf).toString("latin1").match(/\/Type\s*\/Page(?![s\w])/g) || []).length;
  say("printed-pages", pages);
  // A section's heading must not end a page: after the last heading on a
  // page, more than its note must follow; on the last page, where the
  // section ends with the document, at least a line of it. Read with
  // pdftotext, page by page.
  const headings = await page.evaluate(() => [...document.querySelectorAll("h2")].map((h) => h.textContent.trim()));
  const text = spawnSync("pdftotext", ["-layout", path.join(scratch, "page.pdf"), "-"], { encoding: "utf8" });
  if (text.status !== 0) {
    say("headings-alone-at-foot", -1, "pdftotext-missing");
  } else {
    const alone = [];
    const sheets = text.stdout.split("\f");
    const lastSheet = sheets.findLastIndex((sheet) => sheet.trim() !== "");
    sheets.forEach((sheet, n) => {
      const lines = sheet.split("\n").map((l) => l.trim()).filter((l) => l);
      let last = -1;
      lines.forEach((line, i) => {
        if (headings.includes(line)) last = i;
      });
      if (last >= 0 && lines.length - last - 1 < (n < lastSheet ? 3 : 1)) alone.push(`${lines[last]}@${n + 1}`);
    });
    say("headings-alone-at-foot", alone.length, alone.join("|").replaceAll(" ", "_"));
  }
  await page.close();

  const result = await lighthouse(
    url,
    { output: "json", logLevel: "error", onlyCategories: ["seo", "accessibility", "best-practices"] },
    undefined,
    await browser.newPage(),
  );
  for (const [id, category] of Object.entries(result.lhr.categories)) {
    const failing = category.auditRefs
      .map((ref) => result.lhr.audits[ref.id])
      .filter((audit) => audit.score !== null && audit.score < 1 && audit.scoreDisplayMode !== "informative")
      .map((audit) => audit.id);
    say(`lighthouse-${id}`, Math.round(category.score * 100), failing.join(","));
  }
} finally {
  await browser.close();
  server.close();
}
