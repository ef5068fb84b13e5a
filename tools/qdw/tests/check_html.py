"""Opens a page written by `qdw render -o OUT.html` in a headless browser started here and
checks what a user does with it. Prints one line per failure and exits 1 when there is any;
exits 77 when the browser or its driver is not installed."""
import shutil
import sys
import tempfile

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    sys.exit(77)

page, title_text = sys.argv[1], sys.argv[2]
browser = shutil.which("chromium")
driver_path = shutil.which("chromedriver")
if not browser or not driver_path:
    sys.exit(77)

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)
        print(text)


profile = tempfile.mkdtemp(prefix="qdw-browser-")
options = Options()
options.binary_location = browser
for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--window-size=1400,1000"):
    options.add_argument(flag)
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service(driver_path), options=options)
try:
    driver.get("file://" + page)
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    check(not errors, f"console errors: {errors}")

    # Sheets: the first shows, a tab shows the second instead.
    shown = lambda: [s.get_attribute("data-sheet") for s in driver.find_elements(By.CSS_SELECTOR, ".sheet") if s.is_displayed()]
    check(shown() == ["sheet0"], f"shown at start: {shown()}")
    tabs = driver.find_elements(By.CSS_SELECTOR, "#tabs button")
    check(len(tabs) >= 2, f"{len(tabs)} tabs")
    tabs[1].click()
    check(shown() == ["sheet1"], f"shown after the second tab: {shown()}")
    tabs[0].click()

    # Layers: switching one off hides its groups, on shows them again.
    boxes = {b.get_attribute("data-layer"): b for b in driver.find_elements(By.CSS_SELECTOR, "#layers input")}
    check("OUTLINE" in boxes and "TEXT" in boxes, f"layer switches: {sorted(boxes)}")
    visible = lambda name: sum(1 for g in driver.find_elements(By.CSS_SELECTOR, f'.sheet.shown g[data-layer="{name}"]') if g.value_of_css_property("display") != "none")
    before = visible("OUTLINE")
    boxes["OUTLINE"].click()
    check(before > 0 and visible("OUTLINE") == 0, f"OUTLINE groups shown {before} before, {visible('OUTLINE')} after switching it off")
    boxes["OUTLINE"].click()
    check(visible("OUTLINE") == before, "OUTLINE does not come back")

    # The detail bubble leads to the detail view, which then fills the window.
    area = driver.find_element(By.CSS_SELECTOR, '.sheet.shown rect.link[data-link="sheet0/view3"]')
    view_box = lambda: [float(v) for v in driver.execute_script("return document.querySelector('.sheet.shown svg').getAttribute('viewBox')").split()]
    whole = view_box()
    area.click()
    after = view_box()
    detail = driver.execute_script("""
        let x0=1e300,y0=1e300,x1=-1e300,y1=-1e300;
        document.querySelectorAll('.sheet.shown g[data-view="view3"][data-layer]').forEach(g => {
          const b = g.getBBox(); if (!(b.width > 0 || b.height > 0)) return;
          x0=Math.min(x0,b.x); y0=Math.min(y0,b.y); x1=Math.max(x1,b.x+b.width); y1=Math.max(y1,b.y+b.height); });
        return [x0, y0, x1, y1];""")
    inside = after[0] <= detail[0] and after[1] <= detail[1] and after[0] + after[2] >= detail[2] and after[1] + after[3] >= detail[3]
    check(inside, f"detail view {detail} not within the window {after}")
    check(after[2] < 0.5 * whole[2], f"the window {after} is not zoomed in from {whole}")

    # Keyboard: 0 brings the whole sheet back, + zooms in.
    driver.find_element(By.TAG_NAME, "body").send_keys("0")
    check(all(abs(a - b) < 1e-3 for a, b in zip(view_box(), whole)), f"0 gives {view_box()}, not {whole}")
    driver.find_element(By.TAG_NAME, "body").send_keys("+")
    check(view_box()[2] < whole[2], "+ does not zoom in")

    # Text is text: the page's search finds the title block.
    found = driver.execute_script("return window.find(arguments[0], false, false, true);", title_text)
    check(found, f"the page's search does not find {title_text!r}")
    selected = driver.execute_script("return String(window.getSelection());")
    check(selected == title_text, f"selection after the search: {selected!r}")
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
sys.exit(1 if failures else 0)
