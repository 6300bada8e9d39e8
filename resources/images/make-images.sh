#!/bin/sh
# Draws the window images with ImageMagick. The PNGs are committed; run this only to change them.
set -e
cd "$(dirname "$0")"

ball() { # name red green blue (0..1): a shaded ball with a highlight at the upper left
  shade='hd=min(1,hypot(i-11.5,j-10.5)/17); sh=1.05-0.75*hd; sp=max(0,1-hd*3.0); sp=sp*sp;'
  convert -size 32x32 xc:black -alpha set \
    -channel R -fx "$shade min(1, $2*sh + sp*0.9)" \
    -channel G -fx "$shade min(1, $3*sh + sp*0.9)" \
    -channel B -fx "$shade min(1, $4*sh + sp*0.9)" \
    -channel A -fx 'dd=hypot(i-15.5,j-15.5); max(0,min(1,14.0-dd))' +channel \
    "$1.png"
}
ball bullet_ball_red2 0.95 0.10 0.08
ball bullet_ball_green2 0.15 0.80 0.15

# Magnifying glass, drawn four times larger and scaled down for smooth edges.
convert -size 128x128 xc:none \
  -stroke '#5a3a1a' -strokewidth 18 -draw "line 74,74 114,114" \
  -stroke '#3a2510' -strokewidth 6 -draw "line 80,80 112,112" \
  -fill '#cfe8ff' -stroke '#404a58' -strokewidth 11 -draw "circle 50,50 50,12" \
  -stroke none -fill '#ffffffc0' -draw "ellipse 38,36 12,7 0,360" \
  -resize 32x32 find.png

# Application icon: a signal curve over the "4-20" of the current loop.
convert -size 256x256 xc:none \
  -fill '#2f5f9f' -stroke '#1c3c66' -strokewidth 6 -draw "roundrectangle 8,8 248,248 36,36" \
  -fill none -stroke '#ffffff' -strokewidth 12 \
  -draw "path 'M 40,176 C 80,176 96,80 128,80 S 176,176 216,176'" \
  -stroke none -fill '#ffd23f' -draw "circle 128,80 128,64" \
  -fill white -font Liberation-Sans-Bold -pointsize 56 -gravity south -annotate +0+14 "4-20" \
  lumo256.png
convert lumo256.png -resize 128x128 lumo128.png
convert lumo256.png -resize 64x64 lumo64.png
convert lumo256.png -resize 48x48 lumo48.png
convert lumo256.png -resize 32x32 lumo32.png
convert lumo256.png -resize 16x16 lumo16.png
