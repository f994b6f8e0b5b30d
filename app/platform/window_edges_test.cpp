/*
 * Checks the mapping from a point to a resize edge, then from an edge to its cursor name. Points
 * lie on both sides of each limit, since a band includes its first pixel and excludes its last
 * bound.
 */
#include "app/platform/window_edges.hpp"

#include <gtest/gtest.h>

namespace ombrel::app::platform {
namespace {

TEST(ResizeEdges, BandsCornersAndTheMiddle) {
  using E = ResizeEdge;
  struct Case {
    double x, y;
    std::optional<E> edge;
  };
  // A 1000 x 600 window: 5 px bands, 16 px corners.
  const Case cases[] = {
      {500, 300, std::nullopt}, {5, 300, std::nullopt},  {994, 300, std::nullopt}, {500, 5, std::nullopt},
      {500, 594, std::nullopt}, {0, 300, E::West},       {4.9, 300, E::West},      {995, 300, E::East},
      {999, 300, E::East},      {500, 0, E::North},      {500, 595, E::South},     {0, 0, E::NorthWest},
      {15, 2, E::NorthWest},    {2, 15, E::NorthWest},   {16, 2, E::North},        {2, 16, E::West},
      {999, 0, E::NorthEast},   {984, 3, E::NorthEast},  {998, 15, E::NorthEast},  {0, 599, E::SouthWest},
      {3, 584, E::SouthWest},   {999, 599, E::SouthEast}, {990, 596, E::SouthEast}, {-1, 300, std::nullopt},
      {1000, 300, std::nullopt}, {500, 600, std::nullopt},
  };
  // On the right, the band starts at 1000 - 5 = 995, so 994 gives nothing; the corner starts at
  // 1000 - 16 = 984.
  for (const auto& c : cases) EXPECT_EQ(resize_edge_at(c.x, c.y, 1000, 600), c.edge) << c.x << "," << c.y;
}

TEST(ResizeEdges, ATinyWindowHasNoBorders) {
  EXPECT_EQ(resize_edge_at(0, 0, 14, 600), std::nullopt);
  EXPECT_EQ(resize_edge_at(0, 0, 600, 14), std::nullopt);
  // 15 is exactly three bands, so borders exist; y = 7 lies within both corner lengths, and the
  // north one is tested first.
  EXPECT_EQ(resize_edge_at(0, 7, 15, 15), ResizeEdge::NorthWest);
}

TEST(ResizeEdges, CursorNames) {
  EXPECT_STREQ(resize_cursor_name(ResizeEdge::NorthWest), "nw-resize");
  EXPECT_STREQ(resize_cursor_name(ResizeEdge::East), "e-resize");
  EXPECT_STREQ(resize_cursor_name(ResizeEdge::SouthEast), "se-resize");
}

}  // namespace
}  // namespace ombrel::app::platform
