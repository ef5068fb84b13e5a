/*
 * Keeps two process-wide counters: reading the hyperlink number leaves it unchanged until it is
 * used up, while a new text style number advances first.
 */
#include "process_numbering.h"

namespace scene {
namespace {

long g_hyperLink = 1;
long long g_textStyle = 0;

}  // namespace

long NextHyperLinkNumber() { return g_hyperLink; }
void UseHyperLinkNumber() { ++g_hyperLink; }
long long NewTextStyleNumber() { return ++g_textStyle; }
long long LastTextStyleNumber() { return g_textStyle; }

}  // namespace scene
