// The whiteboard screen's own work per frame while 200 elements are
// selected (it re-reads the selection's place on screen every frame to
// keep the style pill on it), against the same board with nothing selected
// (the empty frame loop), in Debian's Chromium on the real page served by
// ombrel-loopback. Chromium's own task time is read over windows of a few
// seconds, the two states alternating; the best window of each is kept.
// Usage: node whiteboard_screen_bench.mjs <ombrel-loopback executable> [--notes 200] [--rounds 3] [--seconds 3]
import { withLoopbackPage } from '../../app/e2e/loopback_page.mjs'
import { arg } from './common.mjs'

const program = process.argv[2]
const notes = arg('--notes', 200)
const rounds = arg('--rounds', 3)
const seconds = arg('--seconds', 3)

const elementCount = (page) =>
  page.evaluate(() => window.Konva.stages.find((s) => s.container().isConnected)?.find('.wb-element').length ?? 0)

await withLoopbackPage(program, 'whiteboard-bench', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 })
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 })
  await page.getByRole('button', { name: 'Commencer' }).click()
  await page.getByLabel('Votre nom').fill('Banc')
  await page.getByRole('button', { name: 'Continuer' }).click()
  await page.getByRole('button', { name: /Notes et documentation/ }).click()
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 })
  await page.evaluate(() => fetch('/ipc/create_whiteboard', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Banc', parentEntryId: null, createdBy: null }) }))
  await page.reload()
  await page.locator('aside.sidebar .row', { hasText: 'Banc' }).first().click()
  const dock = page.getByRole('toolbar', { name: 'Outils whiteboard' })
  await dock.waitFor({ timeout: 30000 })

  // The notes, each made with the note tool's key and a click.
  const canvas = await page.locator('.wb-canvas').boundingBox()
  await page.locator('.wb-canvas canvas').first().waitFor({ timeout: 30000 })
  await page.mouse.click(canvas.x + canvas.width - 40, canvas.y + 200)
  for (let i = 0; i < notes; i++) {
    await page.keyboard.press('n')
    await page.mouse.click(canvas.x + 120 + (i % 16) * 40, canvas.y + 110 + Math.floor(i / 16) * 40)
  }
  await page.waitForFunction((n) => window.Konva.stages.find((s) => s.container().isConnected)?.find('.wb-element').length === n, notes, { timeout: 60000 })
  await page.mouse.move(canvas.x + 5, canvas.y + canvas.height - 5)

  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  const measure = async () => {
    await page.evaluate(() => { window.benchFrames = 0; const tick = () => { window.benchFrames++; window.benchFrame = requestAnimationFrame(tick) }; window.benchFrame = requestAnimationFrame(tick) })
    const before = await taskSeconds()
    await page.waitForTimeout(seconds * 1000)
    const after = await taskSeconds()
    const frames = await page.evaluate(() => { cancelAnimationFrame(window.benchFrame); return window.benchFrames })
    return ((after - before) * 1000) / Math.max(1, frames)
  }
  const best = { empty: Infinity, selected: Infinity }
  for (let r = 0; r < rounds; r++) {
    await page.keyboard.press('Escape')
    await page.keyboard.press('Escape')
    await page.waitForTimeout(200)
    best.empty = Math.min(best.empty, await measure())
    await page.keyboard.press('Control+a')
    await page.getByRole('toolbar', { name: 'Style' }).waitFor({ timeout: 10000 })
    await page.waitForTimeout(200)
    best.selected = Math.min(best.selected, await measure())
  }
  console.log(`whiteboard screen, ${await elementCount(page)} notes: main-thread task time per frame ${best.selected.toFixed(3)} ms with all selected, ${best.empty.toFixed(3)} ms with none (empty frame loop); own cost of the selection ${(best.selected - best.empty).toFixed(3)} ms per frame, ratio ${(best.selected / best.empty).toFixed(2)}`)
}, { deadlineMs: 300000 })
