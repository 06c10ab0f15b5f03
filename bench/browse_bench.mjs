// Times the interface against the disk on a folder of 100,000 empty files and one hidden one, in
// the serve host (headless Chromium against `korvel --serve`) and in the desktop host (the real
// WebKitGTK window under Xvfb, driven by WebKitWebDriver; left out when those are missing). Every
// figure is printed beside the raw getdents64 + statx walk of the same folder, measured in the
// same run, with its ratio and its target (serve host | desktop host):
//
//   list_dir answered inside the page            at most 1.5 x | 1.3 x the raw walk
//   first rows drawn after Enter in the path bar at most 2 x | 1.5 x the raw walk
//   scrolling a page per frame                   p95 at most 17 | 20 ms, worst at most 33 | 50 ms
//   re-sorted by another column, drawn           at most 1.5 x | 1.3 x the raw walk
//   hidden files shown, drawn                    at most 1.5 x | 1.3 x the raw walk
//
// list_dir is broken down: the time until the answer's text reaches the page script (the back
// end's walk, sort and writing, and the transport: the page's fetch of a large text included), its
// JSON parse (timed for every text of 1 MB or more, fetched ones too), and the settling after it.
// A listing that comes as columns (in either host) has no parse: its arrival is when the columns
// (the desktop) or the fetched body (the serve host) reach the page script. An idle page's frames
// are timed too: on a loaded machine they alone may miss the frame targets.
//
// What the measurements showed, and what was done about it:
// - Scrolling replaced every row's element each frame (rows keyed by path): now an element is
//   handed from the row leaving the window to the row entering it (keyed by slot), and rows are
//   layout- and paint-contained.
// - Each date cell built a new Intl formatter (toLocaleString with options): made once now.
// - Two derived values filtered all 100,000 entries through the selection set on every listing:
//   skipped while nothing is selected.
// - Listings are held raw already (no deep proxies).
// - The transport was the largest loss. A 21 MB WebSocket message took Chromium 120-140 ms to
//   receive, and then held the page's thread for a further 150-200 ms inside the same task (no
//   frame drawn, nothing traced): that was the gap between the rows being in the page and the first
//   frame. The desktop host's evaluated script (the text quoted as a 25 MB string literal) reached
//   the page some 360 ms after the back end was done. A fetch of the same bytes has neither cost,
//   so a text of 1 MiB or more now goes by reference in the serve host: the page gets
//   {"shell":"fetch","url":...} and fetches the text over HTTP. The 1 MiB
//   came from listings of 11 KiB to 8 MiB in both hosts: below about 1 MiB the fetch's extra round
//   trip costs as much as it saves (a few ms either way); above it the fetch wins, by 30-70 ms to
//   the next frame at 2-8 MiB. With 100,000 entries, on a machine shared with other runs (load 3-6),
//   3 runs, before and after:
//     serve:   list_dir in page 472 -> 382 ms, answer reached page 430 -> 332, first rows 623 -> 409
//     desktop: list_dir in page 682 -> 520 ms, answer reached page 591 -> 421, first rows 604 -> 636
//   (raw walk 227 and 243 ms before, 175 and 176 after: the machine's load moved between the runs;
//   a second run after, at load 7-8: serve 398, 342, 464; desktop 568, 487, 617). In the desktop
//   window that fetch (over the korvel: scheme) took some 200 ms for 21 MB: WebKitGTK reads a
//   scheme's stream in 8 KiB pieces. The desktop host now hands every text, small or large, to the
//   page as a string argument of call_async_javascript_function (no quoting in C++, no lexing in
//   JavaScriptCore, no fetch). Alternating the two builds 5 times (desktop only, 3 runs each, load
//   2-11, medians of the 5): list_dir in page 369 -> 311 ms, answer reached page 313 -> 219, first
//   rows 498 -> 397; both of the first two lower in 4 of the 5 pairs (in the fourth list_dir was
//   289 against 311, the answer 222 against 219).
// - The back end's list_dir now takes some half the raw walk (korvel_dispatch_bench: names and
//   metadata read at once on several threads, sort keys made once, the text written in slices, no
//   copies of it on its way out). What remains in the page is the transfer of 21 MB and JSON.parse
//   (40-75 ms in Chromium, 90-130 ms in WebKitGTK). Sorting and the hidden toggle asked the back
//   end again, so each cost a whole list_dir, walk included: about 1 x the walk at best (below).
// - WebKitGTK under Xvfb spends about 50 ms per scrolled frame (the same with the list as its own
//   layer or without the rows' containment), so its frames are far from the targets.
//
// Scrolling and applying a listing, traced in Chromium (a page per frame, 54 rows in the window):
// - Rows keyed by slot but listed top to bottom were moved in the document whenever the window
//   passed a multiple of the slot count (some 20 per page): each moved row was styled, laid out and
//   painted anew, its file icon's SVG too, and every row of the window was repainted each frame.
//   Listed in slot order, no row moves; a frame repaints only the rows that show another entry
//   (34 instead of 54), and layout fell from 5-7 ms to 3.5 ms a frame.
// - The row's attributes were one spread, so all of them (handlers too) were compared as one
//   effect whenever a row changed entry: written out now (some 0.4 ms a frame less).
// - What a frame still costs (traced, so inflated): layout of the new rows' text 3.5 ms, paint
//   3.5 ms, layerize 1.7 ms, the list's scripts 3 ms. The worst frames are all major GCs (some 16
//   in a 3,149-frame scroll, 15-35 ms each): layout allocates on Blink's collected heap, and each
//   collection marks the 100,000 entries; they come as often when no row element is ever made.
// - Applying a 100,000-entry listing costs the page some 20 ms after its parse, nearly all of it
//   the layout of the new rows; a reload of the shown folder (sort, hidden toggle, watcher) built
//   a set of every path to keep the selection (some 35 ms): one pass over the rows now.
// - Measured after these (3 runs, load 4-5): Chromium scroll p95 17.6 ms beside an idle page's
//   17.8 ms, worst 47.1 ms (was 24.7 and 69.8 at load 1.5); WebKitGTK p95 46 ms, worst 133 ms (was
//   73 and 173). Without GPU compositing under Xvfb (WEBKIT_DISABLE_COMPOSITING_MODE=1, or the
//   hardware acceleration policy "never", or WEBKIT_DISABLE_DMABUF_RENDERER=1) WebKitGTK scrolls at
//   p95 26-34 ms, worst 30-51 ms, and a first visit to the folder draws in 0.8 s, not 1.7-2.3 s;
//   but then WebKitWebDriver's screenshot of the window fails, so the window keeps its default.
// - The pane held a listing as 100,000 entry objects (each with its strings), which every major
//   collection marked. It now holds them as columns: typed arrays of sizes, times, kinds and flags,
//   one text of all names, a table of the distinct extensions, and a map of the rare paths that are
//   not folder and name; an entry object is made only for a drawn row (the last 2,048 are kept, so a
//   row asks for the same object again) and for a command's targets, and a path is found by one
//   search of the names' text. Made from the parsed answer in some 13 ms for 100,000 entries. In
//   Chromium after a visit to the folder the page's JavaScript heap is 17-18 MB, not 37-39; two
//   traced full scrolls each (load 26-27) show its major collections at 7-26 and 5-20 ms each, not
//   10-38 and 6-41 (worst frame 70 and 43 ms, not 58 and 57), but more than twice as many of them
//   (37 and 40 against 17): they are driven by layout's allocation on Blink's heap (most of their
//   marking is the embedder's), whose limit now follows a smaller heap. Alternating the two builds (4 runs of 3 steps each, medians; the
//   machine shared, load 8-44 | 9-30, new | old): Chromium scroll worst 47.0 ms (41.5-56.1) against
//   55.8 (42.7-100.9), p95 20.1 against 18.6 (idle page 17-19); list_dir in page 2.12 x against
//   2.15 x, first rows 2.37 x against 2.77 x, sorted 2.24 x against 2.13 x, hidden shown 2.23 x
//   against 2.17 x. WebKitGTK (load 8-40 | 9-30): scroll p95 51 against 48.5 ms, worst 86 against
//   97.5; list_dir 2.30 x against 2.35 x, first rows 5.94 x against 4.87 x, sorted 2.80 x against
//   3.09 x, hidden shown 2.96 x against 3.52 x (its figures swing by 2 x between runs at this load,
//   and its frames stay bound by its own drawing, above). The desktop's JSON.parse (45-82 ms) stays
//   well under the time the answer takes to reach the page (170-330 ms), so it is parsed where it
//   was.
// - One run's desktop part ended in WebKitWebDriver's "Could not parse script result"; the next
//   call got "session deleted because of page crash or hang": the window's page had died, not the
//   driver. Each step now answers JSON text (a string reaches Node whatever the value holds), a
//   failed call is reported with its step and retried once (a step that ran to its end is not run
//   again: its kept answer is fetched), and a host whose page died is reported and measured once
//   more from a new start.
// - For a while another sort and the hidden toggle came from the held table: the pane always asked
//   for the hidden entries and left them out itself, and sorted the table in the page with a copy
//   of the back end's comparison in TypeScript (sorted 1.8 x -> 0.3 x in Chromium, 1.4-2.6 x ->
//   0.4-0.5 x in WebKitGTK). That was a second definition of one order, and a sort showed the
//   folder as it was when last listed. Since the desktop window gets listings as columns (below),
//   both ask the back end again, with that sort and the hidden-files preference (figures at the end).
// - Where the desktop's list_dir went (time stamps in the host, the web process and the page, CPU
//   painting, 5 calls each, load 1-5): the page's request reached the back end's task within
//   0.2-0.4 ms (bridge world, script message handler, the hop to the workers), and the text was
//   in the outbox 1-2 ms after the back end wrote it, on the GTK thread 0.1-0.4 ms later: nothing
//   waited on the way in or back. The back end's own list_dir took 71-80 ms. Then g_utf8_validate
//   of the 21 MB took 8-10 ms, and WebKit's hand-over of the string argument 52-60 ms; JSON.parse
//   35-56 ms.
// - The texts now reach the page through the program's own web process extension (carried in the
//   program, written at start into a new 0700 folder of the runtime folder): each batch in one
//   sealed memfd, its texts made JSC strings in the web process and passed to receive. Writing
//   the memfd takes 5-8 ms, the message 0.3-0.5 ms, the JSC string 10-20 ms (a UTF-8 decoding
//   into fresh memory), so the text reaches receive some 30-45 ms sooner; the parse is the same.
//   A web process without the extension takes the old way. The UTF-8 check skips ASCII a word at a
//   time: 0.9 ms for 21 MB instead of 8.
// - What is left of the desktop's list_dir: the back end (0.6-0.7 x the walk), JSON.parse in
//   JavaScriptCore (45-70 ms, 0.4-0.55 x), the JSC string (0.1-0.15 x) and the memfd (0.05 x).
//   The wire form stays, so the parse stays; a Worker would copy the 21 MB to it. First rows add
//   the page's own work after the parse, 30-47 ms in WebKitGTK against some 5 in Chromium: building
//   the table (a copy of its loop timed in the page: 11-15 ms, joining the names 2-5) and Svelte's
//   update, layout and paint of the first rows.
// - Desktop scrolling, one window, variants alternated (load 3-9): with the list's scroll handler
//   stopped (no row changes) it scrolls at the idle page's pace (p95 19-20 ms), as does a bare
//   scroller laid over it. Updating the ~56 rows of the window costs 3-5 ms of script a frame and
//   their style, layout and paint 3-5 ms more; hiding the icons, the text or the rows' backgrounds
//   each took 1-3 ms off, none enough alone. A margin of 4 rows instead of 10 took 2-3 ms off but
//   would show empty rows in a fast scroll; it stays at 10. What is left is WebKitGTK's frame
//   under Xvfb (software compositing) plus those 6-10 ms.
// - That frame was WebKit painting its layers through GL, which on a machine without a GPU is
//   Mesa's software renderer. Painting them on the CPU instead (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1,
//   compositing kept, so WebKitWebDriver's screenshots still work), one run each, 3 steps, load
//   3.7-4.6: scroll p95 29 -> 19 ms (idle page 17), worst 60 -> 29 ms; list_dir 1.61 -> 1.50 x and
//   first rows 2.05 -> 1.73 x (fewer software GL threads beside the back end). The desktop host now
//   chooses it by itself when EGL lists only Mesa's software device, or LIBGL_ALWAYS_SOFTWARE is
//   set, unless the variable is set already (shell/hosts/desktop/painting.cpp): p95 19 ms, worst 32
//   at load 5-11.
// - Tried and left out: reading list_dir's answer text straight into the table (a scanner of the
//   back end's fixed entry form, no object per entry). In V8 it took 86-90 ms against 104-127 for
//   JSON.parse and the table made from its objects; in WebKitGTK 76 ms against 54-77: no gain
//   worth a second reader of the wire form.
// - Tried and left out: the answer's entries cut into 3-4 slices that workers parse and make into
//   columns side by side, joined in the page (an answer reader in the page script that holds the
//   texts after it until the join is done). In WebKitGTK JSON.parse takes 45-48 ms for the 21 MB
//   and 10-13 ms for a quarter, a structured clone of the 21 MB 12-17 ms; but list_dir stayed at
//   1.55 x (194 ms) in the window, and Chromium's at 1.41 x: the slices' way to the workers and the
//   columns' way back ate what the parallel parse saved.
// - The window of rows was one or two rows short of the slot count, so as it moved some slots fell
//   empty and others filled: each frame of a page-per-frame scroll took 3-4 row elements out of
//   the page and made new ones (18 in five pages; in Chromium's profile importNode, remove and
//   before ran every frame). The window now fills every slot (some 12 rows more below the first
//   screen, out of view): scrolling makes and removes no row element. In WebKitGTK the script of
//   a scrolled frame fell from 3-4 to 2 ms, and scroll p95 from 24-26 to 18 ms (on a slower
//   machine than the figures above: raw walk 235-275 ms).
// - The worst frames left, 48-80 ms against the goal's 50, came every 30 s of the scroll (at 28 and
//   58 s of a 60 s scroll), the page's script 1-2 ms in them and JSC_logGC showing no collection
//   beside them: WebKit's measure of the web process's memory, which it takes every 30 s by
//   default (WebKitMemoryPressureSettings' poll interval). With the interval at 5 s they came every
//   5 s (45-55 ms each); at an hour none came, worst 23-26 ms. The desktop host now has its web
//   processes measure every five minutes (its thresholds unchanged): a hitch every five minutes of
//   use instead of every 30 s.
// - The table made from a listing keeps its columns in locals while it fills them, looks an
//   extension up only when it changes, and compares the path by anchored searches (JavaScriptCore
//   runs lastIndexOf(prefix, 0) and indexOf(name, at) some twice as fast as startsWith and
//   endsWith): 14-25 -> 8-13 ms for 100,000 entries in the window's page, 9-23 ms in place.
// - Where the desktop's first rows go after list_dir (page time stamps, 6 navigations, load 1-3):
//   the table 9-23 ms, Svelte's update of the pane and its new rows 11-30, the layout that the
//   list's cursor check reads 13-26 (it would otherwise be the frame's), the path bar's fitting
//   3-6; the rows are in the next frame.
// - Where the desktop's list_dir goes, time stamps in the back end, the GTK thread, the web process
//   and the page (6 calls, load 1-2): request to answer 129-140 ms, the memfd 16-23 ms (fresh
//   shared memory: 5-7 ms into pages it has already), the JSC string 48-54 ms
//   (jsc_value_new_string_from_bytes copies the text twice: its decoding, and the copy that
//   JavaScriptCore's C API makes of every string it hands on), JSON.parse 80-156 ms. The parse was
//   80-109 ms in runs of the desktop alone and 148-156 in whole runs, after the serve host's part:
//   the same 21 MB, so the difference is the web process's fresh memory, not the text.
// - Tried and left out: a long text handed to the page as an ArrayBuffer over the shared memory,
//   for TextDecoder to make the string (18-36 ms against 48-54 in the page): the web process aborts
//   ("Disabling Primitive gigacage is forbidden"), as WebKit's web process takes no buffer that it
//   did not allocate itself; copying into one of its own is the copy that was to be saved. Filling
//   the memfd on 4 threads through a shared mapping: 21 MB in some 10 ms against 11-18 for one
//   write: too little to carry threads in the GTK thread's path.
// - Tried and left out: LP_NUM_THREADS=2 (fewer software GL threads beside the back end): list_dir
//   1.14 x, but first rows 1.55 x and scroll p95 25 ms, worst 51: worse. A larger budget before
//   JavaScriptCore collects (JSC_largeHeapSize of 128 MB): parse 82-150 ms against 82-143.
// - What is left of the desktop's list_dir is JavaScriptCore's: the JSC string and JSON.parse are
//   some half of it. Skipping both needs the web process extension to read the listing answer
//   itself and give the page its columns (typed arrays and the names' text): a second reader of the
//   wire form, in C++, and a second way for a listing into the pane.
// - It now does (shell/hosts/listing_columns.cpp): a list_dir answer in exactly
//   the back end's form is read in the web process into the columns the pane's table keeps (names
//   between NULs with their starts in UTF-16 code units, typed arrays made in the page's heap), and
//   the page gets the answer's text without its entries and the columns beside it. The page
//   script makes the answer's entries of them only when some caller reads them (the pane never
//   does); any other text, or anything in a form the reader does not expect, goes as before. The
//   reader takes some 21 ms for the 21 MB (plain ASCII skipped a word at a time; 46 ms a byte at a
//   time), against the JSC string's 48-54 ms and JSON.parse's 76-156. In the window, 3 whole runs
//   (load 1.3-3.0): list_dir 203-231 ms, 0.76 / 0.86 / 0.80 x (it was 289 ms, 1.19 x, in a run
//   before the change at load 2.5); first rows 279-299 ms, 0.98 / 1.18 / 1.04 x (417 ms, 1.72 x);
//   scroll p95 18-19 ms, worst 22-26 ms; sorted 0.23-0.28 x, hidden shown 0.12-0.14 x. Beside 8
//   busy loops (load 11.7): list_dir 0.72 x, first rows 1.10 x, scroll p95 22 ms, worst 32.
// - The serve host now hands a large listing to the page as the same columns
//   (shell/hosts/serve/listing_columns_body.cpp): the page fetches a kept text with form=columns,
//   and a listing answer that the same reader takes comes as a binary body (a header of counts, the
//   typed columns, then the answer's text without its entries, the names and the few other texts)
//   of 4.6 MB instead of 21.4 MB of JSON. The page takes typed-array views of the fetched buffer
//   and decodes the texts with TextDecoder (1-2 ms), so nothing is parsed; the host reads and lays
//   out the columns on a read thread in some 19 ms. Any other text, and a client that does not ask
//   for columns, gets the text as before. Re-sorted and hidden shown fell from 1.4-2.0 x to
//   0.6-1.0 x the walk (figures at the end). The page's JavaScript heap after a visit is 4.7 MB, not
//   5.9; traced, a scroll of 1,500 frames shows about as many major collections (18-20 against
//   17-18) taking about as long (129-171 ms against 121-150).
//
// Figures now (bench build, WEBKIT_SKIA_ENABLE_CPU_RENDERING=1; 3 runs of each step, medians;
// main at cdf2331 and this build run one after the other on the shared machine, load beside):
//   desktop host, 4 pairs, main | this:
//     load 1.9-4.4: raw walk 114 | 120 ms; list_dir 1.95 x | 1.35 x (answer reached the page 166 |
//       114 ms, parse 57 | 47); first rows 2.14 x | 1.85 x; scroll p95 20 | 19 ms, worst 49 | 33.
//     load 3.1-4.2: raw walk 125 | 125 ms; list_dir 2.26 x | 1.44 x (191 | 108, parse 91 | 69);
//       first rows 2.70 x | 1.83 x; scroll p95 21 | 22 ms, worst 54 | 49.
//     load 7.0-8.4: raw walk 123 | 120 ms; list_dir 1.86 x | 1.63 x (159 | 145, parse 70 | 48);
//       first rows 1.96 x | 2.01 x; scroll p95 20 | 20 ms, worst 41 | 33.
//     load 4.3-7.6: raw walk 127 | 126 ms; list_dir 1.76 x | 1.35 x (164 | 101, parse 60 | 67);
//       first rows 1.96 x | 1.77 x; scroll p95 20 | 23 ms, worst 45 | 65.
//     This build alone at load 0.7: list_dir 1.38 x (158 ms: 109 reached, parse 46), first rows
//     1.95 x, scroll p95 19 ms, worst 32. Sorted 0.30-0.47 x and hidden shown 0.18-0.23 x in both.
//   serve host (its code unchanged here), 2 pairs, main | this: load 1.9-4.4: list_dir 1.84 x |
//     1.86 x, first rows 2.09 x | 1.90 x, scroll p95 17.6 | 17.7 ms (idle page 17-18), worst 25.9 |
//     33.7; load 4.3-7.6: list_dir 1.92 x | 1.63 x, first rows 2.04 x | 1.92 x, p95 17.7 | 17.7 ms,
//     worst 29.1 | 26.5; sorted 0.26-0.36 x, hidden shown 0.21-0.26 x. At this load the serve host
//     misses its list_dir target in both builds, as its p95 does beside an idle page of 17-18 ms.
//   Not met in the desktop window: list_dir (1.35-1.63 x against 1.3 x) and first rows (1.77-2.01 x
//   against 1.5 x): see the findings above for where the time goes.
//   Merged main (the host painting on the CPU by itself, the extension, F5's changes), 00:06-00:16
//   UTC, 3 runs of each step: desktop, three runs at load 1.0-2.5: list_dir 1.55 / 1.45 / 1.49 x
//   (answer reached the page 110 / 118 / 107 ms, parse 68 / 45 / 76), first rows 1.76 / 2.17 /
//   1.87 x, scroll p95 19 / 19 / 19 ms (idle page 17), worst 52 / 34 / 46, sorted 0.25-0.46 x,
//   hidden shown 0.19-0.27 x; serve host at load 1.0-2.0: list_dir 1.91 x (5 steps: 1.50 x), first
//   rows 1.98 x (1.77 x), scroll p95 17.5 ms beside an idle page's 17.0, worst 27.7 (27.4) ms,
//   sorted 0.35 (0.25) x, hidden shown 0.25 (0.24) x.
//   On another machine (2026-12-25, bench build, 3 runs of each step; its walk is 2-3 x slower):
//     the table change alone, the desktop alone, load 1-8: list_dir 1.11 / 1.03 / 1.34 x (walk
//       235-276 ms), first rows 1.21 / 1.61 / 1.67 x, scroll p95 24 / 26 / 25 ms, worst 53 / 72 / 58.
//     with the rows change, whole runs of both hosts, load 0.2-2.8: desktop list_dir 1.49 / 1.53 /
//       1.49 x (walk 232-242 ms, parse 148-156), first rows 1.86 / 1.64 / 1.49 x, p95 18 / 18 / 18
//       ms, worst 80 / 52 / 62; serve list_dir 1.26-1.50 x. Again at load 1.9-5.6: desktop 1.42 /
//       1.12 / 1.29 x (walk 221-245 ms, parse 76-114), first rows 1.35 / 1.56 / 1.87 x, p95 18 / 18
//       / 19 ms, worst 63 / 71 / 73 (the memory measure, above); serve list_dir 1.37 / 1.58 / 1.50 x,
//       first rows 1.53-1.63 x, p95 17.3-17.6 ms (idle page 16.9), worst 23.4-23.5 ms.
//     and with the memory measure every five minutes, load 1.8-2.6: desktop list_dir 0.99 / 1.18 /
//       1.01 x (295 / 374 / 358 ms; the walk was slower in these runs, 297-353 ms), first rows 1.33 /
//       1.13 / 1.28 x (394 / 358 / 452 ms), scroll p95 18 / 19 / 19 ms (idle page 17), worst 24 / 25
//       / 28 ms, sorted 0.20-0.23 x, hidden shown 0.11-0.12 x; serve list_dir 1.13 / 1.43 / 1.69 x,
//       first rows 1.29 / 1.88 / 1.73 x, p95 17.3-18.1 ms, worst 25.9-30.4 ms, sorted 0.17-0.23 x,
//       hidden shown 0.08-0.12 x. In absolute terms the desktop's list_dir is 274-374 ms in all the
//       whole runs and its first rows 318-452 ms: against a walk of 221-245 ms, first rows is over
//       1.5 x in two runs of three.
//     with the listing as columns in the desktop window, three whole runs, load 1.3-3.0: desktop
//       above; serve list_dir 1.35 / 1.19 / 1.24 x (walk 267-344 ms), first rows 1.35 / 1.28 / 1.26 x,
//       scroll p95 17.3-17.9 ms beside an idle page's 16.8-16.9 (its own target of 17 ms, not met by
//       that margin), worst 23.0-28.9 ms, sorted 0.15-0.22 x, hidden shown 0.08-0.12 x.
//   Another sort and the hidden toggle listed again by the back end (2026-12-25, this machine, bench
//   build, 4 whole runs of 5 steps each and one more of the serve host, medians; shared with other
//   builds and tests, load at the start and end of each run beside):
//     load 8 -> 10: serve list_dir 1.25 x, first rows 1.56 x, sorted 1.79 x, hidden shown 1.71 x;
//       desktop list_dir 1.12 x, first rows 1.49 x, sorted 0.89 x, hidden shown 0.80 x.
//     load 8 -> 30: serve 1.93 x, 1.74 x, sorted 1.77 x, hidden shown 1.60 x; desktop 0.93 x,
//       1.13 x, sorted 1.30 x, hidden shown 1.00 x.
//     load 19 -> 17: serve 1.65 x, 1.84 x, sorted 1.44 x, hidden shown 1.24 x; desktop 1.38 x,
//       2.00 x, sorted 1.29 x, hidden shown 1.21 x.
//     load 17 -> 12: serve 1.18 x, 1.36 x, sorted 1.28 x, hidden shown 1.00 x; desktop 0.89 x,
//       1.16 x, sorted 1.07 x, hidden shown 1.26 x.
//     the serve host alone, 7 steps, load 14 -> 11: 1.22 x, 1.18 x, sorted 1.41 x, hidden shown
//       1.41 x.
//   Walk 245-353 ms; serve sorted 443-485 ms, hidden shown 353-449; desktop sorted 222-323 ms,
//   hidden shown 200-334. The desktop window meets 1.3 x in every run; Chromium meets 1.5 x in
//   three of five and misses it (1.60-1.79 x) in the two whose walk was the fastest (248-254 ms),
//   its re-sort taking 443-485 ms in all five. Where a re-sort goes
//   in Chromium (page time stamps, 6 clicks, load 6-7, walk 228-242 ms): the answer's text reaches
//   the page 216-267 ms after the click (the back end, the transport and the fetch), JSON.parse
//   55-100 ms, the table and the pane's update 15-30 ms, then the frame: 318-453 ms in all.
//   The serve host's listings as columns (this machine, bench build, 3 runs of each step, medians;
//   main | this build, whole runs of the serve host alternated, load at start and end beside):
//     this, 7 runs (load 0.9-12): walk 252-375 ms; list_dir 0.67-0.99 x (197-333 ms: the columns
//       reached the page 195-331 ms after the call, settling 2 ms), first rows 0.73-1.03 x, sorted
//       0.64-1.00 x (224-314 ms), hidden shown 0.64-0.98 x (222-331 ms); scroll p95 17.8-20.9 ms
//       (idle page 16.8-17.2), worst 26.8-39.8 ms.
//     main, 6 runs (load 0.2-7.7): walk 250-284 ms; list_dir 1.28-1.73 x (the text reached the page
//       249-297 ms after the call, JSON.parse 89-169), first rows 1.39-1.83 x, sorted 1.36-1.97 x
//       (382-504 ms), hidden shown 1.25-1.73 x (349-452 ms); scroll p95 17.6-20.1 ms, worst
//       24.8-35.1 ms.
//     Scrolling alone, 4 pairs alternated (load 0.8-10.6): p95 18.1-20.9 | 18.1-19.9 ms (this |
//       main), worst 28.3-42.7 | 29.9-34.6 ms: within the machine's noise. The desktop window in the
//       same build (load 6 -> 5): list_dir 0.85 x, first rows 1.10 x, scroll p95 20 ms, worst 31,
//       sorted 1.05 x, hidden shown 0.94 x.
//
// Run after `scripts/build bench`: node bench/browse_bench.mjs
// KORVEL_BIN picks another korvel (the bench build's by default), KORVEL_BENCH_ENTRIES another size,
// KORVEL_BENCH_RUNS how many times each timed step runs (the median is printed),
// KORVEL_BENCH_HOSTS "serve", "desktop" or both (the default).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { korvelBinary, launchBrowser, makeTempHome, repoRoot, startServe } from '../ui/e2e/harness.mjs';
import { desktopEnv, startDisplay, startSession, waitFor, which } from '../ui/e2e/desktop_display.mjs';

const count = Number(process.env.KORVEL_BENCH_ENTRIES ?? 100_000);
const runs = Number(process.env.KORVEL_BENCH_RUNS ?? 5);
const hosts = (process.env.KORVEL_BENCH_HOSTS ?? 'serve,desktop').split(',');
const benchBuild = join(repoRoot, 'build', 'bench');
if (!process.env.KORVEL_BIN && existsSync(join(benchBuild, 'app', 'korvel'))) {
  process.env.KORVEL_BIN = join(benchBuild, 'app', 'korvel');
}
const rawWalkBinary = join(benchBuild, 'bench', 'korvel_raw_walk');
if (!existsSync(rawWalkBinary)) throw new Error('korvel_raw_walk is not built; run scripts/build bench first');

const home = makeTempHome();
const big = join(home.home, 'big');
mkdirSync(big);
for (let index = 0; index < count; index += 1) writeFileSync(join(big, `f${String(index).padStart(6, '0')}.dat`), '');
writeFileSync(join(big, '.hidden'), '');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rawWalk = () => Number(execFileSync(rawWalkBinary, [big, '9'], { encoding: 'utf8' }).split(' ')[0]);

// ---- Steps run inside the page, as the text of async functions of one argument ----------------

// Notes when a large message text starts and ends its JSON parse, and when each list_dir answer
// settles, so that a step can wait for the frame after it.
const instrument = `async () => {
  if (window.__bench) return true;
  const parse = JSON.parse;
  window.__bench = { parses: [], started: [], settled: [] };
  JSON.parse = function (text, reviver) {
    if (typeof text !== 'string' || text.length < 1000000) return parse.call(this, text, reviver);
    const started = performance.now();
    const value = parse.call(this, text, reviver);
    window.__bench.parses.push({ started, ended: performance.now(), length: text.length });
    return value;
  };
  const shell = window.__KORVEL__;
  // The desktop window's extension hands a listing over as columns, with no text to parse.
  const receive = shell.receive;
  shell.receive = function (text, columns) {
    if (columns !== undefined) window.__bench.handed.push({ started: performance.now(), count: columns.count });
    return receive.call(this, text, columns);
  };
  window.__bench.handed = [];
  // The serve host's page fetches a large listing as a body of columns.
  const fetch = window.fetch;
  window.fetch = async function (...args) {
    const response = await fetch.apply(this, args);
    if (!String(args[0]).includes('/bridge/message/') || !/listing-columns/.test(response.headers.get('content-type') ?? '')) return response;
    const arrayBuffer = response.arrayBuffer.bind(response);
    response.arrayBuffer = async () => {
      const buffer = await arrayBuffer();
      window.__bench.handed.push({ started: performance.now(), bytes: buffer.byteLength });
      return buffer;
    };
    return response;
  };
  const invoke = shell.invoke;
  shell.invoke = (cmd, args) => {
    const answer = invoke.call(shell, cmd, args);
    if (cmd === 'list_dir') window.__bench.started.push(args.path);
    if (cmd === 'list_dir') answer.then(() => window.__bench.settled.push({ path: args.path, at: performance.now() }), () => {});
    return answer;
  };
  return true;
}`;

// With no path, any folder shown.
const shown = `async ({ grid, path }) => !!document.querySelector(grid + (path ? '[data-dir="' + path + '"]' : '') + ' [role="row"]')`;

const listDir = `async (path) => {
  window.__bench.parses.length = 0;
  window.__bench.handed.length = 0;
  const sort = { key: 'name', descending: false, foldersFirst: true };
  const started = performance.now();
  const listing = await window.__KORVEL__.invoke('list_dir', { path, sort, showHidden: false });
  const ended = performance.now();
  const parsed = window.__bench.parses.at(-1);
  const handed = window.__bench.handed.at(-1);
  return {
    total: ended - started,
    arrived: parsed ? parsed.started - started : handed ? handed.started - started : NaN,
    parse: parsed ? parsed.ended - parsed.started : NaN,
    bytes: parsed ? parsed.length : NaN,
    columns: parsed ? null : handed ? (handed.bytes === undefined ? handed.count + ' entries' : (handed.bytes / 1e6).toFixed(1) + ' MB') : null,
  };
}`;

// Types the path into the left pane's path bar and presses Enter; answers the time until its rows
// are drawn.
const navigate = `async ({ grid, path }) => {
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const bar = document.querySelector('section[aria-label="left pane"] [role="navigation"]');
  bar.click();
  let input;
  while (!(input = document.querySelector('section[aria-label="left pane"] input[aria-label="Location"]'))) await frame();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  setter.call(input, path);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await frame();
  return new Promise((done) => {
    const started = performance.now();
    const selector = grid + '[data-dir="' + path + '"] [role="row"]';
    const look = () => {
      if (document.querySelector(selector)) done(performance.now() - started);
      else requestAnimationFrame(look);
    };
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    requestAnimationFrame(look);
  });
}`;

// A page per frame from the top to the last row; answers each frame's length.
const scroll = `async (grid) => new Promise((done) => {
  const list = document.querySelector(grid);
  list.scrollTop = 0;
  const times = [];
  let last = performance.now();
  const step = () => {
    const now = performance.now();
    times.push(now - last);
    last = now;
    if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
      done(times.slice(1));
      return;
    }
    list.scrollTop += list.clientHeight;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
})`;

// Back to the first row, a frame later.
const toTop = `async (grid) => {
  document.querySelector(grid).scrollTop = 0;
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  return true;
}`;

// The frames of the page doing nothing, for comparison.
const idle = `async (count) => new Promise((done) => {
  const times = [];
  let last = performance.now();
  const step = () => {
    const now = performance.now();
    times.push(now - last);
    last = now;
    if (times.length > count) done(times.slice(1));
    else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
})`;

// Clicks, then waits until the page shows what was asked (`drawn` is present, or gone when
// `present` is false) with no list_dir of the path still under way, and answers at the frame after.
const clickUntilDrawn = `async ({ selector, path, drawn, present }) => new Promise((done) => {
  const bench = window.__bench;
  const asked = bench.started.length;
  const answered = bench.settled.length;
  const started = performance.now();
  const look = () => {
    const pending = bench.started.slice(asked).filter((one) => one === path).length -
      bench.settled.slice(answered).filter((settled) => settled.path === path).length;
    if (pending === 0 && !!document.querySelector(drawn) === present) {
      requestAnimationFrame(() => done(performance.now() - started));
    } else requestAnimationFrame(look);
  };
  document.querySelector(selector).click();
  requestAnimationFrame(look);
})`;

// ---- Steps made steady --------------------------------------------------------------------------

// Wraps a host's `evaluate` (the text of an async function and its argument, answering its value)
// so that one failing call never ends the run unseen. Each step leaves its answer in the page as
// JSON text (a string reaches Node intact whatever the value holds); a call that fails is reported
// and retried once: the step's kept answer is fetched when it ran to the end (a click or a scroll
// is never done twice), else the step runs again. A second failure ends the run with both errors.
const stepNames = new Map(
  Object.entries({ instrument, shown, listDir, navigate, scroll, idle, toTop, clickUntilDrawn }).map(([name, body]) => [body, name]),
);

function steady(label, evaluate) {
  let step = 0;
  const failures = [];
  const run = async (body, argument) => {
    step += 1;
    const id = step;
    const wrapped = `async (argument) => {
      const value = await (${body})(argument);
      const text = JSON.stringify(value ?? null);
      window.__benchLast = { id: ${id}, text };
      return text;
    }`;
    const kept = `async () => window.__benchLast && window.__benchLast.id === ${id} ? window.__benchLast.text : null`;
    try {
      return JSON.parse(await evaluate(wrapped, argument));
    } catch (first) {
      const message = `step ${stepNames.get(body) ?? '?'}: ${String(first?.message ?? first).split('\n')[0]}`;
      console.log(`${label}: a call failed (${message}); retrying it once`);
      failures.push(message);
      try {
        const text = await evaluate(kept, null);
        if (typeof text === 'string') return JSON.parse(text);
        return JSON.parse(await evaluate(wrapped, argument));
      } catch (second) {
        // The rest of the text is the driver's log, which tells a crashed page from a hung one.
        const [line, ...log] = String(second?.message ?? second).split('\n');
        throw new Error(`${label}: a call failed twice: ${message}; then ${line}\n${log.join('\n').slice(-2000)}`);
      }
    }
  };
  return { run, failures };
}

// ---- The table, for one host ---------------------------------------------------------------------

const grid = '[role="grid"][data-pane="left"]';

// Each host's targets, as above.
const targets = {
  serve: { listDir: 1.5, firstRows: 2, p95: 17, worst: 33, sorted: 1.5, hidden: 1.5 },
  desktop: { listDir: 1.3, firstRows: 1.5, p95: 20, worst: 50, sorted: 1.3, hidden: 1.3 },
};

async function measure(label, goal, evaluate) {
  const { run, failures } = steady(label, evaluate);
  // A host started again after a failure shows the folder its last window left open.
  await waitFor(() => run(shown, { grid, path: '' }), 'a folder in the left pane', 60000);
  await run(navigate, { grid, path: home.home });
  await run(instrument, null);
  const walk = [];
  for (let index = 0; index < runs; index += 1) walk.push(rawWalk());

  const calls = [];
  for (let index = 0; index < runs; index += 1) calls.push(await run(listDir, big));
  const byTotal = [...calls].sort((a, b) => a.total - b.total)[Math.floor(calls.length / 2)];

  const drawnRuns = [];
  for (let index = 0; index < runs; index += 1) {
    drawnRuns.push(await run(navigate, { grid, path: big }));
    await run(navigate, { grid, path: home.home });
  }
  await run(navigate, { grid, path: big });

  const frames = (await run(scroll, grid)).sort((a, b) => a - b);
  const idleFrames = (await run(idle, 300)).sort((a, b) => a - b);
  const p95 = (values) => values[Math.floor(values.length * 0.95)] ?? 0;

  // The hidden file's row is the first.
  await run(toTop, grid);
  const sorted = [];
  const hidden = [];
  const click = (selector, drawn, present = true) => run(clickUntilDrawn, { selector, path: big, drawn, present });
  const column = (key) => `section[aria-label="left pane"] .column.${key}`;
  const hiddenRow = `${grid} [role="row"][data-path="${join(big, '.hidden')}"]`;
  for (let index = 0; index < runs; index += 1) {
    sorted.push(await click(column('modified'), `${column('modified')}.sorted`));
    await click(column('name'), `${column('name')}.sorted`);
  }
  for (let index = 0; index < runs; index += 1) {
    hidden.push(await click('button[aria-label="Show Hidden Files"]', hiddenRow));
    await click('button[aria-label="Hide Hidden Files"]', hiddenRow, false);
  }

  const raw = median(walk);
  const met = [];
  const row = (name, value, limit, ratio = true) => {
    const ok = ratio ? value / raw <= limit : value <= limit;
    met.push(ok);
    const figure = ratio ? `${(value / raw).toFixed(2)} x raw walk (target ${limit} x)` : `target ${limit} ms`;
    console.log(`${name.padEnd(30)}${value.toFixed(1).padStart(8)} ms  ${figure}  ${ok ? 'met' : 'NOT MET'}`);
  };
  const note = (name, value, text = '') => console.log(`${name.padEnd(30)}${value.toFixed(1).padStart(8)} ms  ${text}`);
  console.log(`\n${label}: ${count} entries + 1 hidden, ${runs} runs, medians`);
  note('raw getdents64+statx walk', raw);
  row('list_dir inside the page', median(calls.map((call) => call.total)), goal.listDir);
  if (byTotal.columns !== null) {
    note('  answer reached the page', byTotal.arrived, `back end and transport, as columns of ${byTotal.columns}`);
    note('  settling', byTotal.total - byTotal.arrived);
  } else {
    note('  answer reached the page', byTotal.arrived, `back end and transport, ${(byTotal.bytes / 1e6).toFixed(1)} MB`);
    note('  JSON parse', byTotal.parse);
    note('  settling', byTotal.total - byTotal.arrived - byTotal.parse);
  }
  row('first rows drawn', median(drawnRuns), goal.firstRows);
  row(`scroll p95 (${frames.length} frames)`, p95(frames), goal.p95, false);
  row('scroll worst', frames.at(-1) ?? 0, goal.worst, false);
  note('  idle page frames', p95(idleFrames), `p95; worst ${(idleFrames.at(-1) ?? 0).toFixed(1)} ms`);
  row('sorted by Modified, drawn', median(sorted), goal.sorted);
  row('hidden files shown, drawn', median(hidden), goal.hidden);
  if (failures.length) console.log(`${label}: ${failures.length} call(s) failed once and were retried`);
  return met.every(Boolean);
}

async function serveHost() {
  const serve = await startServe(home.env);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(serve.url);
    // Evaluated as an expression, which the page's content policy does not govern.
    const run = (body, argument) => page.evaluate(`(${body})(${JSON.stringify(argument)})`);
    return await measure('serve host (headless Chromium)', targets.serve, run);
  } finally {
    await browser.close();
    await serve.stop();
  }
}

async function desktopHost() {
  const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
  if (missing.length) {
    console.log(`\ndesktop host: left out, no ${missing.join(', ')}`);
    return true;
  }
  const { display, server } = await startDisplay();
  // As in the tests: no session bus that GTK would start through dbus-launch and leave running.
  const env = desktopEnv(home, display);
  let session;
  try {
    session = await startSession(korvelBinary(), env);
    // A step may take far longer here than WebDriver's default 30 s allow.
    await session.call('POST', '/timeouts', { script: 600000 });
    const run = async (body, argument) => {
      const answer = await session.run(body, argument);
      if (answer.error !== undefined) throw new Error(JSON.stringify(answer.error));
      return answer.value;
    };
    return await measure('desktop host (WebKitGTK under Xvfb)', targets.desktop, run);
  } finally {
    // A failure to stop is reported beside the run's own error, never in place of it.
    await session?.close().catch((error) => console.log(`desktop host: ${String(error?.message ?? error).split('\n')[0]}`));
    server.kill();
  }
}

// A host that fails (its page crashed, say, which no retried call survives) is reported and
// measured once more from a new start; the run's status says when it failed twice.
let allMet = true;
try {
  for (const [name, host] of [['serve', serveHost], ['desktop', desktopHost]]) {
    if (!hosts.includes(name)) continue;
    for (let attempt = 1; attempt <= 2; attempt += 1) {
      try {
        allMet = (await host()) && allMet;
        break;
      } catch (error) {
        console.log(`\n${name} host: FAILED${attempt === 1 ? ', starting it again' : ' twice'}: ${error?.stack ?? error}`);
        if (attempt === 2) allMet = false;
      }
    }
  }
} finally {
  home.cleanup();
}
process.exitCode = allMet ? 0 : 1;
